// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

namespace corvel::camsim {

/// The scene a camera photographs when it recognises a plate: a car at the barrier with the
/// plate readable, the camera IP and the time. 24-bit RGB. Plate text needs a QGuiApplication
/// for fonts; without one the plate is drawn as a blank plate.
QImage sceneImage(const std::string& plateUtf8, std::int32_t colour, const std::string& ip);
/// The plate area of a scene.
QImage plateClip(const QImage& scene);
/// The scene as JPEG bytes.
std::string sceneJpeg(const std::string& plateUtf8, std::int32_t colour, const std::string& ip);
/// One frame of the synthetic live picture: a car at step of the steps it takes to cross the
/// picture, the camera IP and the clock.
QImage videoFrame(const std::string& ip, int step, int steps, int width, int height);
/// Redraws a live frame's time stamp with the time now.
void stampVideoFrame(QImage& frame, const std::string& ip);
/// JPEG bytes of an image ("" when it cannot be encoded).
std::string jpegBytes(const QImage& image, int quality = 90);

/// AES-128-CTR of data with the text key (its first 16 bytes, zero-padded) and a zero counter
/// block: the cameras' plate encryption. Encrypting and decrypting are the same operation.
std::string aesCtr(const std::string& key, const std::string& data);

} // namespace corvel::camsim
