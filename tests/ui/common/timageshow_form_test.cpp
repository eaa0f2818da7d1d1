// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_dir.h"
#include "ui/common/timageshow_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

namespace corvel {
namespace {

// QApplication takes argc by reference and goes on using it and argv for as long as it lives, so
// these have static storage. Like main's, the array ends with a null pointer.
int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

TEST(TimageshowForm, ARecordWhosePictureIsGoneSaysSoInItsPlace) {
    QApplication app(argc, argv);
    test::TempDir dir;
    const std::filesystem::path good = dir / "20261217" / "good.jpg";
    std::filesystem::create_directories(good.parent_path());
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(good.string()), "JPG"));
    test::writeFile(dir / "20261217" / "broken.jpg", "not a picture");

    // The cases run in this order on one form, so each starts from what the one before left on the
    // screen. Reordering them would lose the step from a missing picture back to a good one.
    const struct {
        const char* name;
        std::filesystem::path path;
        bool shown;
        QString text;
        bool reportedUnreadable;
    } cases[] = {
        {"there", good, true, QString(), false},
        {"removed by the clean-up", dir / "20261101" / "gone.jpg", false, QString::fromUtf8(kPictureGoneText),
         false},
        {"there but not a picture", dir / "20261217" / "broken.jpg", false, QStringLiteral("图片无法打开"),
         true},
        // Back to one that is there after a gone one: the text gives way to the picture.
        {"there again", good, true, QString(), false},
    };
    PictureViewModel view;
    std::vector<std::string> unreadable;
    PictureViewActions actions;
    // Only collects the paths. The vector is declared before the form, so it outlives the callback
    // that refers to it.
    actions.pictureUnreadable = [&](const std::string& path) { unreadable.push_back(path); };
    TimageshowForm form(view, std::move(actions));
    auto* picture = form.findChild<QLabel*>(QStringLiteral("imgPlate1"));
    ASSERT_NE(picture, nullptr);
    PictureViewState state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the fourth case would still see the report made for broken.jpg in the
        // third.
        unreadable.clear();
        state.imagePath = c.path.string();
        // Called directly and not through a publish, so the label can be checked at once without
        // running events.
        form.render(state);
        EXPECT_EQ(!picture->pixmap().isNull(), c.shown);
        if (!c.shown) {
            EXPECT_EQ(picture->text(), c.text);
        }
        // A file that is gone is an ordinary state and must not be reported; one that exists but
        // cannot be decoded must be.
        EXPECT_EQ(!unreadable.empty(), c.reportedUnreadable);
    }
}

} // namespace
} // namespace corvel
