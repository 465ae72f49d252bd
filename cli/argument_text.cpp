/*
 * Walks its input one UTF-8 sequence or UTF-16 unit at a time, so that encoding undoes exactly
 * what decoding did at each step.
 */
#include "cli/argument_text.h"

#include "document/utf8.h"

namespace cli {

QString ArgumentText(const QByteArray& argument) {
  QString text;
  const auto* p = reinterpret_cast<const unsigned char*>(argument.constData());
  const auto n = static_cast<std::size_t>(argument.size());
  for (std::size_t i = 0; i < n;) {
    char32_t code = 0;
    const int length = document::Utf8Sequence(p + i, n - i, code);
    if (length > 0) {
      text += QString::fromUcs4(&code, 1);
      i += static_cast<std::size_t>(length);
    } else {
      // Byte 0xE9 becomes U+DDE9; only this one byte is consumed, so decoding resumes at the next.
      text += QChar(static_cast<char16_t>(0xDC00 + p[i]));
      ++i;
    }
  }
  return text;
}

QByteArray ArgumentBytes(const QString& text) {
  QByteArray bytes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (unit >= 0xDC80 && unit <= 0xDCFF) {  // a byte that was no valid UTF-8
      bytes += static_cast<char>(unit - 0xDC00);
    } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // Both halves are encoded together, since neither half has a UTF-8 form alone.
      bytes += text.mid(i, 2).toUtf8();
      ++i;
    } else {
      bytes += QString(QChar(unit)).toUtf8();
    }
  }
  return bytes;
}

}  // namespace cli
