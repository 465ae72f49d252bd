// The main window: Form1 of class TForm1.
//
// The window owns the editing state (the nine images, the luminance bounds,
// the drag state) and every control of its six tabs. The controls are the
// parameter store: sliders write into read-only fields, drags into
// coordinate fields, swatches keep their colour, and the handlers read them
// back each time. Each effect's controller rebuilds its layer and renders;
// diffuse and glow defer their blur to a one-shot timer.
//
// Beyond the plain handlers, the window keeps the view consistent: a request
// whose work a running job drops (a refused or abandoned blur or bleed, a
// soft-focus request made while its own blur runs) is done again once the
// program is idle, so that the picture then shown is the render of the
// settings each switched-on effect was last requested with.
#pragma once

#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <array>
#include <exception>
#include <functional>
#include <optional>

#include "document/compositor.h"
#include "document/effect_settings.h"
#include "document/effects.h"
#include "document/layer_set.h"
#include "window/controls.h"
#include "window/platform.h"
#include "window/progress_bar.h"

namespace window {

class PictureView;
class FileActions;
class DesignReset;
class PresetActions;
class StatusLine;
class HelpMenu;
class PictureList;
class UnsavedGuard;
class LookHistory;
class CompareView;
class FileWork;
class ClipView;
class ClipExport;

// Module-level busy flags (the long jobs keep theirs in document/jobs.h).
extern bool PasteBusy;
extern bool DiffuseRenderBusy;
extern bool SoftFocusBusy;
extern bool LightBusy;
extern bool ColorParaBusy;
extern bool GlowRenderBusy;

extern const char* const kCaption;  // "アニメっぽくする試験的なプログラム": the title's source text

// The window's texts are Japanese source texts, translated in the context
// "TForm1".
class TForm1 : public QMainWindow {
  Q_DECLARE_TR_FUNCTIONS(TForm1)

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // --- Components, by their design names ----------------------------------
  TProgressBar* ProgressBar1;
  TPageControl* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6;
  QWidget* Panel1;
  QScrollArea* ScrollBox2;
  TImage* Image2;
  std::array<QLabel*, 37> Label{};  // Label[1] .. Label[36]
  QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6;
  TRadioGroup* RadioGroup1;
  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5, *GroupBox6, *GroupBox7;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10;
  QLineEdit *Edit11, *Edit12, *Edit13, *Edit14, *Edit15, *Edit16, *Edit17, *Edit18, *Edit19;
  QSlider *TrackBar1, *TrackBar2, *TrackBar3, *TrackBar4, *TrackBar5, *TrackBar6, *TrackBar7, *TrackBar8;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5;
  TPanel *Panel2, *Panel3, *Panel4, *Panel5;
  QMenuBar* MainMenu1;
  QMenu* G1;
  QAction* P1;
  QAction* N1;
  QColorDialog* ColorDialog1;
  TTimer* Timer1;
  TTimer* Timer2;

  // --- Handlers -----------------------------------------------------------
  void P1Click(QObject* Sender);
  void N1Click(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void CheckBox1Click(QObject* Sender);
  void CheckBox2Click(QObject* Sender);
  void CheckBox3Click(QObject* Sender);
  void CheckBox4Click(QObject* Sender);
  void CheckBox5Click(QObject* Sender);
  void CheckBox6Click(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void Timer2Timer(QObject* Sender);
  void TrackBar1Change(QObject* Sender);
  void TrackBar2Change(QObject* Sender);
  void TrackBar3Change(QObject* Sender);
  void TrackBar4Change(QObject* Sender);
  void TrackBar5Change(QObject* Sender);
  void TrackBar6Change(QObject* Sender);
  void TrackBar7Change(QObject* Sender);
  void TrackBar8Change(QObject* Sender);
  void Panel2Click(QObject* Sender);
  void Panel4Click(QObject* Sender);
  void Image2MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Image2MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
  void Image2MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // PageControl1.OnChange: ends a gradient drag, then runs CheckBox5Click.
  void PageControl1Change(QObject* Sender);

  // --- Methods --------------------------------------------------------------
  void PasteImage();
  void FreeLayers();
  void Render();
  // The steps of a paste once it has its picture, for a picture from
  // elsewhere (a file, a drop): the caller holds PasteBusy. PasteBitmap
  // converts the picture first, refusing one too large to hold.
  void PasteBitmap(const QImage& bitmap);
  void PastePicture(imageops::Image source);
  // The transparency of the picture opened from a file (document::
  // TransparencyOf): saved with it where the format holds alpha, and shown
  // on a checkerboard. A paste (PastePicture) clears it: pasted and dropped
  // pictures are laid onto white, as before.
  QImage Transparency;
  void SetTransparency(const QImage& transparency);
  // The same steps for a picture read from a file, in three parts so that
  // the heavy one runs off the window's thread: HandOverLayers gives the
  // layers away (the form holds none until TakePrepared; the caller holds
  // PasteBusy meanwhile), PreparePicture rebuilds them from the picture and
  // composes its view on any thread, touching nothing of the form's, and
  // TakePrepared takes the result, or the error that ended it, on the
  // window's thread.
  struct Prepared {
    document::LayerSet layers;
    document::EffectSettings settings;  // the composition's: every effect off
    document::Compositor composer;
    QImage view;
    imageops::Image spare;  // the former picture's memory, for the next one
  };
  Prepared HandOverLayers();
  static void PreparePicture(Prepared& prepared, imageops::Image source);
  void TakePrepared(Prepared prepared, std::exception_ptr error);

  // --- Beside the design: the picture view, files, design values ------------
  PictureView* View = nullptr;
  FileActions* Files = nullptr;
  DesignReset* Defaults = nullptr;
  PresetActions* Presets = nullptr;
  StatusLine* Status = nullptr;  // the file, size and zoom below the progress bar
  HelpMenu* Help = nullptr;      // ヘルプ: keys, about, tool tips, tab keys
  PictureList* Pictures = nullptr;  // next, previous and recent pictures
  UnsavedGuard* Unsaved = nullptr;  // asks before a result not saved or copied is let go
  LookHistory* History = nullptr;   // 元に戻す and やり直し of the look
  CompareView* Compare = nullptr;   // the original beside the result: split, side by side
  FileWork* Work = nullptr;         // reads and writes files off the window's thread
  ClipView* Clips = nullptr;        // a video file's frames, chosen under the picture
  ClipExport* Cuts = nullptr;       // 動画を書き出す…: the clip's cut with the look

  // --- State ------------------------------------------------------------------
  document::LayerSet Layers;  // Composite, Source, Luminance and the six layers
  int PicturesTaken = 0;      // pictures pasted or opened so far (PastePicture)
  // Render's composition; told of every change of a layer's pixels.
  document::Compositor Composer;
  bool DragLight = false;
  bool DragColorPara = false;
  int LevelLow = 0;
  int LevelHigh = 0;
  int DragStartX = 0;
  int DragStartY = 0;
  int DragLastX = 0;
  int DragLastY = 0;
  bool DragLineShown = false;  // the rubber band of this drag is on the picture
  bool Resetting = false;

  // The settings the compositor reads now: the effects' boxes and opacity
  // fields (a field without an integer reads as 25).
  document::EffectSettings CompositionSettings() const;

  // True when an effect's layer is owed work that a job dropped and that
  // has not been done again yet.
  bool Owed(int effect) const { return effects_[effect].requested != effects_[effect].completed; }

  // True while a job, a paste or a controller is part way through (the
  // caller then runs inside its event handling), or the controls are being
  // set all at once.
  bool Busy() const;

 private:
  class LayerJob;
  using Effect = document::EffectId;  // the effects by their row in the effect table
  struct EffectWork {
    unsigned requested = 0;  // layer rebuilds asked for while the effect is on
    unsigned completed = 0;  // the latest request whose layer is complete
  };
  // What an effect's layer holds, as far as it is known without looking at
  // its pixels: made from these inputs (bounds, strength, points, colours)
  // and waiting for its deferred blur, or complete for them and the blur
  // radius (as the blur takes it). A request with the same inputs then need
  // not build or blur the layer again: the result would be the same.
  struct Made {
    enum State { kUnknown, kAwaitingBlur, kComplete };
    State state = kUnknown;
    std::array<long long, 6> inputs{};
    int radius = 0;
    friend bool operator==(const Made&, const Made&) = default;
  };
  using Rebuild = void (*)(document::LayerSet&, int low, int high);
  using LayerJobRun = std::function<document::JobResult(document::JobHost& job)>;

  void BuildControls();
  void BindEvents();
  void DeferredBlur(TTimer* timer, QLineEdit* radius_field, document::ImagePtr* layer, Effect effect, Rebuild rebuild);
  // The levels layer of diffuse or glow for the bounds, unless it holds it.
  void LevelsController(Effect effect, int low, int high, QLineEdit* radius_field, Rebuild rebuild);
  // The layer of bleed or soft focus rebuilt by `run`, a job, unless it was
  // last completed as `complete` says; either way a complete layer completes
  // the effect's latest request.
  void JobController(Effect effect, document::ImagePtr* layer, const Made& complete, const LayerJobRun& run);
  void GradientController(bool& busy, Effect effect);
  void SwatchClick(QObject* Sender, void (TForm1::*controller)(QObject*));
  void InvertLine(int x0, int y0, int x1, int y1);
  void DrawRubberBand(QLineEdit* end_x, QLineEdit* end_y, int X, int Y);
  void EndDrag();
  void Request(Effect effect) { ++effects_[effect].requested; }
  void Complete(Effect effect, unsigned request);
  // Looks, once the program is idle, for layers owed work and redoes it.
  void ScheduleSettle();
  void Settle();

  std::array<EffectWork, document::kEffectCount> effects_{};
  std::array<Made, document::kEffectCount> made_{};
  // The pixel memory of the picture before, for the next paste of its size.
  imageops::Image spare_source_;
  static constexpr std::size_t kMaxSpareBytes = std::size_t{256} << 20;
  // Writes the composition of the current settings into the composite and
  // Image2's bitmap, or only notes that the bitmap already shows it.
  void ComposeIntoView();
  // Image2's count of changes just after a composition wrote the composite
  // into it (with nothing of a job's half-made layer in it).
  std::optional<unsigned long long> view_written_;
  bool settle_posted_ = false;
  bool drag_cancelled_ = false;  // a tab change ended the drag of the button still held
};

}  // namespace window
