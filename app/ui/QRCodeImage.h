#pragma once

#include <QImage>
#include <QString>

namespace crvn {

// A QR code drawn as a black-on-white image (libqrencode), with the quiet
// zone of four modules that readers need around it.
class QRCodeImage {
 public:
  // Each module is moduleSize pixels square. A null image when the text
  // cannot be encoded.
  static QImage imageForText(const QString& text, int moduleSize);
};

}  // namespace crvn
