// Command-line arguments are bytes; the option parser works on text.
//
// Each argument travels as text that keeps every byte: a valid UTF-8
// sequence becomes its character, and any other byte b becomes the lone
// surrogate U+DC00 + b, which no valid text holds. ArgumentBytes turns such
// text back into exactly the bytes it came from, so a file name that is not
// valid UTF-8 reaches the file system unchanged.
#pragma once

#include <QByteArray>
#include <QString>

namespace cli {

QString ArgumentText(const QByteArray& argument);
QByteArray ArgumentBytes(const QString& text);

}  // namespace cli
