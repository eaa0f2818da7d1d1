// SPDX-License-Identifier: GPL-3.0-or-later
// How TqymhallForm shows a published ConsoleView: texts, what is visible, and where the layout
// puts every region.
#include "console/shell/console_texts.h"
#include "ui/booth/tqymhall_form.h"

#include "ui/common/fit_label.h"
#include "ui/common/form_parts.h"
#include "ui/common/lane_video_panel.h"
#include "ui/common/link_strip.h"
#include "ui/common/screen_post.h"

#include <QApplication>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>

namespace corvel {

namespace {

// Applies a published ConsoleView to the form's widgets and computes where each region goes.
// render() takes the view through texts and visibility, lanes, record area, camera lists and
// pictures, then place() sets the geometry, and only after that is the window shown or hidden.
// Copies kept from the last view (rows, camera lanes, picture paths, revision numbers) let a
// repeated view skip work that would reset a list or an edit box. A resize goes the other way:
// arrange() restacks the bars and the new width is handed out through m_actions.
const ConsoleDesign kDesign{};
constexpr int kTabHeight = 30;
constexpr int kCommandBarHeight = 34;
constexpr int kCaptionHeight = 20;
constexpr int kPictureWidth = 299; // the blank picture: silver up to (297, 353) in a white border
constexpr int kPictureHeight = 355;

QRect rectOf(const Rect& r) {
    return {r.left, r.top, r.width, r.height};
}

// Searches the whole subtree by object name and gives null when no widget of type W carries it.
// The setters below skip a null, but place() and parts of renderRecordArea() dereference the
// result at once, so the names used there must exist.
template <typename W> W* child(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QString::fromLatin1(name));
}

void setText(QWidget* parent, const char* name, const std::string& text) {
    if (auto* l = child<QLabel>(parent, name)) {
        l->setText(q(text));
    }
}

/// An edit box the console also fills: what the attendant is typing there is not overwritten.
void setEditText(QWidget* parent, const char* name, const std::string& text) {
    auto* edit = child<QLineEdit>(parent, name);
    // isModified() is true only after the user edited the box, and setText() clears it again.
    // Typed text is therefore kept while the box has focus; once focus leaves, the next render
    // replaces it. An equal text is skipped because setText() would move the cursor.
    if (edit == nullptr || (edit->hasFocus() && edit->isModified()) || edit->text() == q(text)) {
        return;
    }
    edit->setText(q(text));
}

void setShown(QWidget* parent, const char* name, bool shown) {
    if (auto* w = child<QWidget>(parent, name)) {
        w->setVisible(shown);
    }
}

QString tabSheet(const Rgb& colour) {
    const QColor background(colour.red, colour.green, colour.blue);
    return QStringLiteral("background: %1; color: %2; border: none;")
        .arg(background.name(), readableTextOn(background).name());
}

} // namespace

void TqymhallForm::render(const ConsoleView& view) {
    // isVisibleTo() tells whether the menu would show if the form did. isVisible() would be false
    // for the whole time the form is hidden and give a wrong comparison. The menu's height shifts
    // the top bar and the body, hence arrange().
    if (m_menu->isVisibleTo(this) != view.MainMenu1Visible) {
        m_menu->setVisible(view.MainMenu1Visible);
        arrange();
    }
    setText(this, "time", view.time);
    setText(this, "parkingName", view.parkingName);
    setText(this, "Label2", view.Label2);
    setText(this, "parkinglotId", view.parkinglotId);
    setShown(this, "Panel12", view.Panel12Visible);
    setShown(this, "monthbt", view.monthbtVisible);
    setShown(this, "Panel10", view.Panel10Visible);
    setShown(this, "cameratools", view.cameratoolsVisible);
    // One flag drives both labels, so they appear and vanish together.
    setShown(this, "allname", view.allamountVisible);
    setShown(this, "allamount", view.allamountVisible);
    setText(this, "clientmode", view.clientmode);
    setText(this, "debug", view.debug);
    setText(this, "imagePath", view.imagePath);
    setText(this, "databaseNotice", view.databaseNotice);
    // place() gives databaseNotice and Label13 the same rectangle, so exactly one of them is shown
    // at a time.
    setShown(this, "databaseNotice", !view.databaseNotice.empty());
    setShown(this, "Label13", view.databaseNotice.empty());

    renderLanes(view);
    renderRecordArea(view);
    renderCameraLists(view);
    showPicture(m_outImg, view.outImg, m_outShown);
    showPicture(m_inImg, view.inImg, m_inShown);
    // Runs before the visibility check, so a hidden form is already laid out when it is next
    // shown.
    place(view);

    if (!view.visible) {
        hide();
        m_rendered = true;
        return;
    }
    // A visible form comes to the front again only when showRevision moves. Ordinary updates carry
    // the same revision and leave the window order and the focus alone.
    if (!m_rendered || view.showRevision != m_showRevision || !isVisible()) {
        m_showRevision = view.showRevision;
        // Without a window manager nobody honours the full-screen request: take the screen too.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            setGeometry(screen->geometry());
        }
        showFullScreen();
        raise();
        activateWindow();
        // m_rendered is still false only during the first render, so a refusal is reported at most
        // once.
        if (!m_rendered && !(windowState() & Qt::WindowFullScreen) && m_actions.command) {
            m_actions.command(console_texts::kFullScreenRefusedReport);
        }
    }
    m_rendered = true;
}

void TqymhallForm::renderLanes(const ConsoleView& view) {
    for (int n = 1; n <= kLaneAreas; ++n) {
        // The view's lane arrays count from 1 and m_lanes from 0: lane 1 is m_lanes[0].
        LaneArea& a = m_lanes[static_cast<std::size_t>(n - 1)];
        a.lane->setFullText(q(view.lane[n]));
        a.ip->setFullText(q(view.ip[n]));
        a.action->setFullText(q(view.action[n]));
        a.fee->setFullText(q(view.fee[n]));
        a.video->setCaption(q(view.pnlVideo[n]));
        // For lanes above 2 this binds to the second colour, which the check on n below then
        // ignores. An unset colour leaves the background as it was.
        const std::optional<Rgb>& shade = n == 1 ? view.pnlVideo1Colour : view.pnlVideo2Colour;
        if ((n == 1 || n == 2) && shade) {
            a.video->setBackground(QColor(shade->red, shade->green, shade->blue));
        }
        // Unlike setEditText(), this replaces a differing text even while the box has focus. The
        // comparison spares the cursor when nothing changed.
        if (a.edtPlate->text() != q(view.edtPlate[n])) {
            a.edtPlate->setText(q(view.edtPlate[n]));
        }
    }
}

void TqymhallForm::renderRecordArea(const ConsoleView& view) {
    setText(this, "runtimestart", view.runtimestart);
    if (auto* unreported = child<QPushButton>(this, "unreported")) {
        unreported->setText(q(view.unreported));
        unreported->setVisible(!view.unreported.empty());
    }
    setText(this, "pubplate", view.pubplate);
    setText(this, "pubfee", view.pubfee);
    setText(this, "pubid", view.pubid);
    setEditText(this, "paidadmount", view.paidadmount);
    setEditText(this, "spacetxt", view.spacetxt);
    setText(this, "allamount", view.allamount);
    setText(this, "dicount_txt", view.dicount_txt);
    // The owner card: each label keeps its caption in front of what the lookup found.
    const std::string* card[] = {&view.usernamev, &view.addressv,     &view.monthcardv, &view.carplatesv,
                                 &view.phonev,    &view.monthexpirev, &view.inrecordv};
    // Pairs the two tables by position, so card must list its values in the order of
    // kOwnerCardFields, which needs at least as many entries as card.
    for (std::size_t i = 0; i < std::size(card); ++i) {
        const console_texts::OwnerCardField& field = console_texts::kOwnerCardFields[i];
        setText(this, field.name, std::string(field.caption) + *card[i]);
    }
    // The text is written only when the revision moves, so what is being typed survives the
    // renders in between.
    if (view.plateInputRevision != m_plateInputRevision) {
        m_plateInputRevision = view.plateInputRevision;
        child<QLineEdit>(this, "plateInput")->setText(q(view.plateInput));
    }
    m_feetab->setVisible(view.feetabVisible);
    child<QPushButton>(this, "tab1")->setStyleSheet(tabSheet(view.tab1Colour));
    child<QPushButton>(this, "tab2")->setStyleSheet(tabSheet(view.tab2Colour));
    // A new page is a new vector: the same one means the rows are unchanged.
    if (view.DBGrid1 != m_rows) {
        m_rows = view.DBGrid1;
        // The lambda keeps its own copy of the pointer, so it still reads the rows it was made for
        // after m_rows has moved on. A null pointer counts as zero rows.
        auto rows = m_rows;
        m_gridModel->setRows(rows ? rows->size() : 0, [rows](std::size_t row, std::string_view field) {
            return fieldText((*rows)[row], field);
        });
    }
}

void TqymhallForm::renderCameraLists(const ConsoleView& view) {
    // Rebuilding clears both trees, and with them the selection and expanded nodes, so it is done
    // only for a changed lane list.
    if (view.TreeView1 == m_treeLanes) {
        return;
    }
    m_treeLanes = view.TreeView1;
    m_cameraTree->clear();
    m_laneTree->clear();
    auto* root = new QTreeWidgetItem(m_cameraTree, {q(console_texts::kCameraTreeRoot)});
    int number = 0;
    for (const CameraTreeLane& lane : m_treeLanes) {
        auto* node = new QTreeWidgetItem(root, {q(lane.laneName)});
        // Only a lane's own node carries its lane record: a double click on it opens its video.
        node->setData(0, Qt::UserRole, ++number);
        new QTreeWidgetItem(node, {q(lane.ip)});
        new QTreeWidgetItem(m_laneTree, {q(lane.ip)});
    }
    root->setExpanded(true);
}

void TqymhallForm::place(const ConsoleView& view) {
    const LaneLayout& layout = view.layout;
    const TopBarPlacement& top = view.topBar;
    child<QWidget>(this, "minBt")->setGeometry(top.minBtLeft, kDesign.topBarButtonTop, 40, 30);
    child<QWidget>(this, "closeBT")->setGeometry(top.closeBTLeft, kDesign.topBarButtonTop, 34, 30);
    child<QWidget>(this, "parkinglotId")->setGeometry(top.parkinglotIdLeft, top.parkinglotIdTop, 180, 20);
    child<QWidget>(this, "parkinglotIdtitle")
        ->setGeometry(top.parkinglotIdtitleLeft, top.parkinglotIdtitleTop, kDesign.parkinglotIdTitleWidth,
                      20);
    child<QWidget>(this, "Label2")->setGeometry(top.parkinglotIdLeft, kDesign.topBarButtonTop + 6, 180, 20);
    // Example: closeBTLeft 1880 gives 1880 / 2 - 160 = 780, while 900 gives 290 and is raised to
    // 340. placeLinkStrip() repeats this formula and must change with it.
    const int middle = std::max(340, top.closeBTLeft / 2 - 160);
    child<QWidget>(this, "Label1")->setGeometry(middle, 6, 420, 30);
    child<QWidget>(this, "Label13")->setGeometry(middle, 40, 420, 20);
    child<QWidget>(this, "databaseNotice")->setGeometry(middle, 40, 420, 20);
    // Kept because setLinkStrip() places a new strip without having a view at hand.
    m_topBarPlacement = top;
    placeLinkStrip();

    m_mbg->setGeometry(rectOf(layout.mbg));
    for (int n = 1; n <= kLaneAreas; ++n) {
        const LaneAreaPlacement& p = layout.areas[n];
        LaneArea& a = m_lanes[static_cast<std::size_t>(n - 1)];
        a.area->setVisible(p.visible);
        // A hidden lane keeps its old geometry; it is placed again by the view that makes it
        // visible.
        if (!p.visible) {
            continue;
        }
        a.area->setGeometry(rectOf(p.area));
        a.video->setGeometry(rectOf(p.pnlVideo));
        a.action->setGeometry(rectOf(p.action));
        a.edtPlate->setGeometry(rectOf(p.edtPlate));
        a.gate->setGeometry(rectOf(p.gate));
        a.closegate->setGeometry(rectOf(p.closegate));
        a.fee->setGeometry(rectOf(p.fee));
    }
    m_pictures->setGeometry(rectOf(layout.inoutImgArea));
    // The two pictures keep their designed size where the screen has room above the record area and
    // shrink to fit it where it has not.
    const int room = std::min(layout.inoutImgArea.height, layout.recordarea.top - layout.inoutImgArea.top);
    // Two captions, two pictures and a gap of one caption height share the room. Room 600 gives
    // (600 - 60) / 2 - 20 = 250 for each picture; room 850 gives 375, cut to 355; room 60 gives
    // -20, raised to 0.
    const int pictureHeight = std::clamp((room - 3 * kCaptionHeight) / 2 - kCaptionHeight, 0, kPictureHeight);
    const int pictureWidth = std::min(kPictureWidth, layout.inoutImgArea.width);
    m_outCaption->setGeometry(0, 0, pictureWidth, kCaptionHeight);
    m_outImg->setGeometry(0, kCaptionHeight, pictureWidth, pictureHeight);
    m_inCaption->setGeometry(0, 2 * kCaptionHeight + pictureHeight, pictureWidth, kCaptionHeight);
    // With a picture height of 250 the first picture spans 20 to 270, the second caption starts at
    // 290 and the second picture at 310.
    m_inImg->setGeometry(0, 3 * kCaptionHeight + pictureHeight, pictureWidth, pictureHeight);

    m_recordArea->setGeometry(rectOf(layout.recordarea));
    // Leaves out the tab row and a gap of 2: a height of 300 gives 268. A record area lower than
    // that gives 0, not a negative height.
    const int below = std::max(0, layout.recordarea.height - kTabHeight - 2);
    m_showfeetab->setGeometry(0, kTabHeight + 2, layout.showfeetabWidth, below);
    m_grid->setGeometry(0, 0, layout.DBGrid1Width, below);
    m_feetab->setGeometry(0, 0, layout.feetabWidth, below);
    m_menuht->setGeometry(layout.menuhtLeft, kDesign.menuhtTop, kDesign.menuhtWidth, kCommandBarHeight);
    m_cardview->setGeometry(layout.cardviewLeft, kDesign.cardviewTop, kDesign.cardviewWidth,
                            std::max(0, layout.recordarea.height - kDesign.cardviewTop));
    m_cameraTree->setVisible(layout.TreeView1Visible);
    m_morePanel->setVisible(layout.morePanelVisible);
}

void TqymhallForm::showPicture(QLabel* picture, const std::string& path, std::string& shown) {
    if (path == shown) {
        return;
    }
    // Remembered before loading, so a file that cannot be read is not tried again at each render,
    // only after the path has changed.
    shown = path;
    picture->clear();
    if (path.empty()) {
        return;
    }
    // The file is read and decoded off the screen thread; a newer picture wins over a late one.
    QPointer<QLabel> target(picture);
    // Widgets may be read on the screen thread only, so the worker gets the size and the path as
    // plain values.
    const QSize size = picture->size() - QSize(2, 2);
    const QString file = q(path);
    runOffScreen([target, size, file] {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        // An unreadable file leaves the label blank, as it was cleared above.
        if (image.isNull()) {
            return;
        }
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // No context: the label may be gone by now, which target tells.
        postToScreen(nullptr, [target, file, image] {
            // If B was requested while A was still decoding, the property already names B and A is
            // dropped. The QPixmap is made here because pixmaps belong to the screen thread,
            // whereas the worker may handle a QImage.
            if (target && target->property("path").toString() == file) {
                target->setPixmap(QPixmap::fromImage(image));
            }
        });
    });
    picture->setProperty("path", file);
}

void TqymhallForm::setLinkStrip(LinkStripViewModel& links) {
    delete m_linkStrip;
    m_linkStrip = new LinkStrip(links, m_topBar);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_linkStrip->show();
    placeLinkStrip();
}

void TqymhallForm::placeLinkStrip() {
    // place() can run before setLinkStrip() has supplied a strip.
    if (m_linkStrip == nullptr) {
        return;
    }
    const TopBarPlacement& top = m_topBarPlacement;
    const int middle = std::max(340, top.closeBTLeft / 2 - 160);
    // The strip fills the space between the 420 wide title and the nearer of the two parking lot
    // labels, with 10 free on each side. With middle 780 and the nearer label at 1500 it runs from
    // 1210 to 1490, 280 wide; where they meet, the width is 0.
    const int left = middle + 420 + 10;
    const int right = std::min(top.parkinglotIdtitleLeft, top.parkinglotIdLeft) - 10;
    const int width = std::max(0, right - left);
    // Where the full names do not fit (a narrow screen, many lanes) the short ones do.
    m_linkStrip->setCompact(m_linkStrip->fullWidth() > width);
    m_linkStrip->setGeometry(left, 10, width, kDesign.topBarHeight - 16);
}

void TqymhallForm::arrange() {
    // A hidden menu counts as height 0, which moves the top bar up to the window's edge.
    const int menuHeight = m_menu->isVisibleTo(this) ? m_menu->sizeHint().height() : 0;
    m_menu->setGeometry(0, 0, width(), menuHeight);
    m_topBar->setGeometry(0, menuHeight, width(), kDesign.topBarHeight);
    const int bodyTop = menuHeight + kDesign.topBarHeight;
    m_body->setGeometry(0, bodyTop, width(), std::max(0, height() - bodyTop));
}

void TqymhallForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
    // The regions inside the body come from the layout in ConsoleView, not from arrange(), so the
    // new width has to be passed on.
    if (m_actions.resized) {
        m_actions.resized(event->size().width());
    }
}

} // namespace corvel
