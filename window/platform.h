// What the window needs from its toolkit, in the shape its handlers expect:
// an application that shows what escapes a handler in an error box and goes
// on, message pumping, one-shot timers that a second arming does not
// restart, and a bitmap clipboard. Its messages are Japanese source texts,
// translated in the context "Platform".
#pragma once

#include <QApplication>
#include <QImage>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace window {

// An error with a message for the user, as the exception box shows it.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromStdString(what()); }
};

// The text the exception box shows for a message: "." is appended when the
// message is not empty and its last character sorts after ".".
QString ExceptionText(const QString& message);

// The user-facing message of any exception.
QString MessageOf(std::exception_ptr error);

// Shows the application's exception box: modal, titled with the
// application's name, an error icon, an OK button and ExceptionText. It is
// centred on `parent`; without one, on the active window.
void ShowException(const QString& message);
void ShowException(const QString& message, QWidget* parent);

// Runs a handler; what escapes it is shown in the exception box (centred on
// `parent` when one is given) and the program goes on.
void Guarded(const std::function<void()>& handler);
void Guarded(const std::function<void()>& handler, QWidget* parent);

// The application object. Exceptions that escape the delivery of an event
// are shown in the exception box instead of ending the program.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Lets the application handle the events that are waiting.
void ProcessMessages();

// The busy cursor over every window of the program while it lives. The
// display gets it at once, so work that handles no events in the meantime
// shows it.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// A timer as the window uses it: armed by setting Enabled; arming an armed
// timer changes nothing (its interval keeps running from the first arming);
// the handler disarms it first thing.
class TTimer : public QObject {
 public:
  TTimer(int interval_ms, std::function<void()> on_timer, QObject* parent = nullptr);
  bool Enabled() const { return timer_.isActive(); }
  void SetEnabled(bool enabled);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms) { timer_.setInterval(ms); }
  // What happens when the interval has run out: the handler runs if the
  // timer is armed. (Lets a caller drive the timer without waiting.)
  void Elapse();

 private:
  QTimer timer_;
  std::function<void()> on_timer_;
};

// The system clipboard, holding one bitmap.
namespace clipboard {

// The picture the clipboard offers, or nothing when it holds none (text,
// for example, or image data that does not decode). Throws Exception
// ("クリップボードを開くことができません") when there is no clipboard.
std::optional<QImage> Bitmap();

// Empties the clipboard and places a copy of the picture on it. A null
// picture is refused with the conversion error "nil を TClipboard に代入する
// ことはできません" and the clipboard keeps what it held.
void SetBitmap(const QImage* picture);

}  // namespace clipboard

}  // namespace window
