// Helpers for driving the main window in tests: the application on the
// offscreen platform, clipboard pictures, what the view shows, draining
// timers, and answering modal dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "document/effect_settings.h"
#include "document/picture_io.h"
#include "document/render.h"
#include "imageops/box_blur.h"
#include "tests/test_support.h"
#include "window/control_binding.h"
#include "window/startup.h"
#include "window/unit1.h"
#include "window/unsaved_guard.h"

namespace window_testing {

using imageops::Image;
using window::TForm1;

inline void PutOnClipboard(const Image& picture) {
  QGuiApplication::clipboard()->setImage(document::QImageFromImage(picture));
}

// What the view shows, as a 32-bit image (byte 3 0xFF).
inline Image Shown(const TForm1& form) { return document::ImageFromQImage(form.Image2->Picture()); }

using testing_support::Opaque;

// Every setting as the window's controls hold it (window/control_binding.h).
inline document::EffectSettings ControlSettings(const TForm1& form) { return window::ReadControls(form); }

// Handles the events waiting and lets armed timers run out until nothing is
// left to do.
inline void Drain(TForm1& form) {
  for (int round = 0; round < 1000; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    if (form.Timer2->Enabled()) {
      form.Timer2->Elapse();
      continue;
    }
    if (form.Timer1->Enabled()) {
      form.Timer1->Elapse();
      continue;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!form.Timer1->Enabled() && !form.Timer2->Enabled()) return;
  }
}

// Runs `action` inside the `pump`-th event pump from now (1 = the next).
inline void InPump(int pump, std::function<void()> action) {
  QMetaObject::invokeMethod(
      qApp,
      [pump, action = std::move(action)] {
        if (pump <= 1)
          action();
        else
          InPump(pump - 1, action);
      },
      Qt::QueuedConnection);
}

// Answers the next modal dialog that opens while it lives: `answer` gets
// the dialog.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      poll_.stop();
      answer_(modal);
    });
    poll_.start();
  }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer poll_;
};

// Answers the first modal dialog of kind D that opens while it lives,
// leaving other dialogs to whatever answers them.
template <class D>
class AnswerTo {
 public:
  explicit AnswerTo(std::function<void(D*)> answer) : answer_(std::move(answer)) {
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll_.stop();
      ++answered;
      answer_(dialog);
    });
    poll_.start();
  }
  AnswerTo(const AnswerTo&) = delete;
  AnswerTo& operator=(const AnswerTo&) = delete;
  int answered = 0;

 private:
  std::function<void(D*)> answer_;
  QTimer poll_;
};

// The text of the next exception box, which is then closed.
struct ExceptionBoxWatch {
  std::string text;
  std::string title;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  const QWidget* parent = nullptr;  // what the box is centred on
  int shown = 0;
  ModalAnswer answer{[this](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      text = box->text().toStdString();
      title = box->windowTitle().toStdString();
      format = box->textFormat();
      icon = box->icon();
      parent = box->parentWidget();
      ++shown;
      box->accept();
    }
  }};
};

// The window's configuration folder (the last look, the recent files, the
// save quality) moved to `path` while this lives.
class OwnConfigFolder {
 public:
  explicit OwnConfigFolder(const QString& path) : before_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
  }
  ~OwnConfigFolder() { qputenv("XDG_CONFIG_HOME", before_); }
  OwnConfigFolder(const OwnConfigFolder&) = delete;
  OwnConfigFolder& operator=(const OwnConfigFolder&) = delete;

 private:
  QByteArray before_;
};

// A fresh window whose timers only run when a test lets them.
inline std::unique_ptr<TForm1> MakeForm() {
  auto form = std::make_unique<TForm1>();
  form->Timer1->SetInterval(1 << 30);
  form->Timer2->SetInterval(1 << 30);
  // A result left unsaved is let go without a question; the tests of the
  // question unset this.
  form->Unsaved->Answer = [](QMessageBox&) { return QMessageBox::Discard; };
  return form;
}

// A window on the offscreen platform with a picture at hand to paste.
class WindowFixture : public ::testing::Test {
 protected:
  explicit WindowFixture(Image picture) : picture_(std::move(picture)) {}
  void SetUp() override {
    form_ = MakeForm();
    form_->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override { Drain(*form_); }

  TForm1& F() { return *form_; }
  void Paste(const Image& picture) {
    PutOnClipboard(picture);
    F().P1Click(F().P1);
  }
  // The render of these settings by the document, from the pasted picture.
  Image Expected(const document::EffectSettings& s) { return document::RenderPicture(*F().Layers.Source, s); }

  std::unique_ptr<TForm1> form_;
  Image picture_;
};

// The main of a window test program: Qt's offscreen platform unless another
// is named, and the application set up as the program sets it up (in the
// design's Japanese); closing a test's window does not end anything.
inline int RunWindowTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Each test program keeps its settings apart from the programs run beside
  // it: a save quality or last look one of them leaves is never read by another.
  QTemporaryDir config;
  if (!config.isValid()) return 1;
  const OwnConfigFolder own(config.path());
  window::TApplication app(argc, argv);
  window::SetUpApplication();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace window_testing
