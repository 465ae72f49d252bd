/*
 * Shows errors to the user and wraps a few toolkit services: event handling, the wait cursor, a
 * timer and the clipboard. A caught exception goes through MessageOf to become text, and
 * ShowException puts that text in a modal box. Both forms of Guarded, TApplication::notify and
 * TTimer's handler calls end in this path. The clipboard functions throw Exception themselves, so
 * their callers need such a guard around them.
 */
#include "window/platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <new>

namespace window {

QString ExceptionText(const QString& message) {
  // "Done" becomes "Done.", while "Done." and "Done!" stay, as neither last character sorts after
  // ".". The empty test comes first because back() needs a character.
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

QString MessageOf(std::exception_ptr error) {
  try {
    // Rethrowing lets the catch clauses sort the error by type, so `error` must not be null.
    // Exception and bad_alloc stand before their base std::exception, which would otherwise take
    // them.
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return QCoreApplication::translate("Platform", "メモリが不足しています");
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    // Something thrown that is no std::exception has no text to offer, so the box opens with an
    // empty message.
    return QString();
  }
}

void ShowException(const QString& message) { ShowException(message, QApplication::activeWindow()); }

void ShowException(const QString& message, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ExceptionText(message),
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ExceptionBox"));
  box.setTextFormat(Qt::PlainText);  // a message quotes file names and values, never markup
  box.exec();
}

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowException(MessageOf(std::current_exception()));
  }
}

void Guarded(const std::function<void()>& handler, QWidget* parent) {
  try {
    handler();
  } catch (...) {
    ShowException(MessageOf(std::current_exception()), parent);
  }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(MessageOf(std::current_exception()));
    // The event counts as not handled, and the exception goes no further into the event loop.
    return false;
  }
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

TTimer::TTimer(int interval_ms, std::function<void()> on_timer, QObject* parent)
    : QObject(parent), on_timer_(std::move(on_timer)) {
  timer_.setInterval(interval_ms);
  timer_.setSingleShot(false);  // fires until its handler disarms it
  // With `this` as context the connection ends with the timer object.
  connect(&timer_, &QTimer::timeout, this, [this] { Guarded(on_timer_); });
}

void TTimer::Elapse() {
  if (timer_.isActive()) Guarded(on_timer_);
}

void TTimer::SetEnabled(bool enabled) {
  // QTimer::start would restart a running interval, hence the test.
  if (enabled && !timer_.isActive()) timer_.start();
  if (!enabled) timer_.stop();
}

namespace clipboard {

namespace {
QClipboard* Open() {
  QClipboard* board = QGuiApplication::clipboard();
  if (!board) throw Exception(QCoreApplication::translate("Platform", "クリップボードを開くことができません"));
  return board;
}
}  // namespace

std::optional<QImage> Bitmap() {
  QClipboard* board = Open();
  const QMimeData* data = board->mimeData();
  if (!data || !data->hasImage()) return std::nullopt;
  const QImage picture = board->image();
  if (picture.isNull()) return std::nullopt;  // offered, but nothing decodes
  return picture;
}

void SetBitmap(const QImage* picture) {
  // Tested before the clipboard is opened, so a refusal leaves its content alone.
  if (!picture || picture->isNull())
    throw Exception(QCoreApplication::translate("Platform", "%1 を %2 に代入することはできません")
                        .arg(QStringLiteral("nil"), QStringLiteral("TClipboard")));
  Open()->setImage(*picture);
}

}  // namespace clipboard

}  // namespace window
