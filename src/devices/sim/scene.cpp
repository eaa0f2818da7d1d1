// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/scene.h"

#include <QBuffer>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace corvel::camsim {

namespace {

constexpr int kSceneWidth = 640;
constexpr int kSceneHeight = 360;
// Must match the place where drawCar() paints the plate for sceneImage(): with the car at 170, 120
// that is 170 + 80 and 120 + 130, so 250, 250, at 140 x 40. Moving the car or its plate means
// changing this too, or plateClip() cuts the wrong part.
const QRect kPlateRect(250, 250, 140, 40);

QColor plateColour(std::int32_t colour) {
    switch (colour) {
    case 2:
        return QColor(240, 200, 0);
    case 3:
        return QColor(240, 240, 240);
    case 4:
        return QColor(20, 20, 20);
    case 5:
        return QColor(60, 200, 90);
    default:
        return QColor(20, 60, 200);
    }
}

// Qt needs a QGuiApplication for fonts. In a process without one the pictures are still made, but
// without plate text and caption.
bool canDrawText() {
    return QGuiApplication::instance() != nullptr;
}

// Draws in a space of 300 x 180 units from left, top: the body covers the lower 120, the cabin the
// upper 80, so they overlap by 20. An empty plate text leaves a blank plate.
void drawCar(QPainter& painter, int left, int top, std::int32_t colour, const QString& plate) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 30, 30));
    painter.drawRoundedRect(QRect(left, top + 60, 300, 120), 20, 20);
    painter.setBrush(QColor(120, 20, 20));
    painter.drawRoundedRect(QRect(left + 40, top, 220, 80), 25, 25);
    painter.setBrush(QColor(160, 200, 230));
    painter.drawRect(QRect(left + 60, top + 15, 180, 45));
    const QRect plateRect(left + 80, top + 130, 140, 40);
    painter.setBrush(plateColour(colour));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(plateRect);
    if (canDrawText() && !plate.isEmpty()) {
        QFont font;
        font.setPixelSize(24);
        font.setBold(true);
        painter.setFont(font);
        // Yellow and white plates are light, so their text is black.
        painter.setPen(colour == 2 || colour == 3 ? Qt::black : Qt::white);
        painter.drawText(plateRect, Qt::AlignCenter, plate);
    }
}

// The stamp cameras print on every picture: their IP and the time.
void drawCaption(QPainter& painter, const std::string& ip, int width, int pixelSize = 16) {
    if (!canDrawText()) {
        return;
    }
    const QString text = QString::fromUtf8(ip.c_str()) + QStringLiteral("  ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QFont font;
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The margins grow with the font and are given for size 16: there the text box starts at 10, 6
    // and is 24 high, at size 8 it starts at 5, 3 and is 12 high.
    painter.drawText(
        QRect(pixelSize * 10 / 16, pixelSize * 6 / 16, width - pixelSize * 20 / 16, pixelSize * 24 / 16),
        Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

QImage sceneImage(const std::string& plateUtf8, std::int32_t colour, const std::string& ip) {
    QImage image(kSceneWidth, kSceneHeight, QImage::Format_RGB888);
    image.fill(QColor(70, 70, 80));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 200, kSceneWidth, 160), QColor(50, 50, 50));
    painter.fillRect(QRect(0, 330, kSceneWidth, 6), QColor(230, 230, 230));
    // The car is 300 wide, so 170 centres it in the 640 of the scene.
    drawCar(painter, 170, 120, colour, QString::fromUtf8(plateUtf8.c_str()));
    drawCaption(painter, ip, kSceneWidth);
    // The painter would otherwise still be active on the image when the return value is formed.
    painter.end();
    return image;
}

QImage plateClip(const QImage& scene) {
    // Makes a copy with its own pixels, so the clip does not depend on the scene staying alive.
    return scene.copy(kPlateRect);
}

// Returns an empty string when the encoder fails, which callers see as a picture of size 0.
std::string jpegBytes(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", quality)) {
        return {};
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string sceneJpeg(const std::string& plateUtf8, std::int32_t colour, const std::string& ip) {
    return jpegBytes(sceneImage(plateUtf8, colour, ip));
}

namespace {

// Shared by the drawn frame and the stamp, so that the stamp's band does not show against the sky
// of a drawn frame.
const QColor kVideoSky(40, 45, 55);

/// The video's proportions are those of a 480 x 270 picture, whatever its size.
double videoScale(int height) {
    return height / 270.0;
}

int videoCaptionSize(int height) {
    // Size 16 at height 270 and 32 at 540; below 8 it stops shrinking, so height 90 gives 8 and
    // not 5.
    return std::max(8, static_cast<int>(16 * videoScale(height)));
}

} // namespace

QImage videoFrame(const std::string& ip, int step, int steps, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kVideoSky);
    QPainter painter(&image);
    // The road's height is what the rounded sky leaves over, so no row is missed: height 100 gives
    // 66 and 34.
    painter.fillRect(QRect(0, height * 2 / 3, width, height - height * 2 / 3), QColor(60, 60, 60));
    // The car drawn at half size in a 480 x 270 picture, crossing it once per loop of steps.
    const double carScale = 0.5 * videoScale(height);
    const double carWidth = 300 * carScale;
    // Runs from just outside the left edge towards the right edge: at 480 x 270 the car is 150
    // wide, so step 0 gives -150 and step 2 of 4 gives 630 / 2 - 150 = 165. With steps 0 or less
    // the car stays out of sight.
    const double left =
        (width + carWidth) * (steps > 0 ? static_cast<double>(step % steps) / steps : 0) - carWidth;
    painter.scale(carScale, carScale);
    // The painter is scaled, so pixel positions are divided by the scale first. At height 270 the
    // road starts at 180, or 360 in car units; the top is then 200 and the bottom 380, so the car
    // stands 10 pixels into the road.
    drawCar(painter, static_cast<int>(left / carScale), static_cast<int>(height * 2 / 3 / carScale) - 160, 1,
            QString());
    // Back to plain pixels, since the caption size has already been scaled by the height.
    painter.resetTransform();
    drawCaption(painter, ip, width, videoCaptionSize(height));
    painter.end();
    return image;
}

void stampVideoFrame(QImage& frame, const std::string& ip) {
    const int size = videoCaptionSize(frame.height());
    QPainter painter(&frame);
    // Covers an earlier caption before the new one is drawn. The band of twice the font size is
    // high enough: at size 16 the text box ends at 30 of 32 rows.
    painter.fillRect(QRect(0, 0, frame.width(), size * 2), kVideoSky);
    drawCaption(painter, ip, frame.width(), size);
}

// Counter mode uses the same operation both ways, so a second call with the same key restores the
// data. Key bytes after the 16th are ignored and a shorter key is filled up with zeros: "abc" is
// followed by 13 of them. A failure in OpenSSL returns an empty string.
std::string aesCtr(const std::string& key, const std::string& data) {
    std::array<unsigned char, 16> keyBytes{};
    for (std::size_t i = 0; i < keyBytes.size() && i < key.size(); ++i) {
        keyBytes[i] = static_cast<unsigned char>(key[i]);
    }
    // The count starts from the same block in each call, so the key alone is enough to decrypt.
    const std::array<unsigned char, 16> counter{};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    std::string out(data.size(), '\0');
    int written = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, keyBytes.data(), counter.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size())) != 1) {
        return {};
    }
    // Counter mode adds no padding, so the output is as long as the input and no final block has
    // to be fetched.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace corvel::camsim
