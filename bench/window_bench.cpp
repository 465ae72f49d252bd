// What the user feels: the real window on the offscreen platform with a
// 3840 × 2160 picture, all six effects on and every radius 10. Each step
// runs until the view is final; a deferred blur's timer is fired at once
// instead of waiting for it, so its idle time is not counted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "document/picture_io.h"
#include "imageops/image.h"
#include "window/control_binding.h"
#include "window/startup.h"
#include "window/unit1.h"

namespace {

using imageops::Image;
using window::TForm1;

constexpr int kWidth = 3840, kHeight = 2160;

QImage ClipboardPicture() {
  Image picture(kWidth, kHeight);
  std::mt19937 rng(3);
  auto* words = reinterpret_cast<std::uint32_t*>(picture.Bits());
  for (std::size_t i = 0; i < picture.ByteCount() / 4; ++i) words[i] = rng() | 0xFF000000u;
  return document::QImageFromImage(picture);
}

// Handles what is waiting and fires armed timers until all is done.
void Finish(TForm1& form) {
  for (int round = 0; round < 100; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (form.Timer2->Enabled()) {
      form.Timer2->Elapse();
    } else if (form.Timer1->Enabled()) {
      form.Timer1->Elapse();
    } else {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (!form.Timer1->Enabled() && !form.Timer2->Enabled()) return;
    }
  }
}

TForm1& Form() {
  static TForm1* form = [] {
    auto* f = new TForm1;
    f->show();
    QGuiApplication::clipboard()->setImage(ClipboardPicture());
    for (QLineEdit* radius : {f->Edit3, f->Edit4, f->Edit18}) radius->setText(QStringLiteral("10"));
    return f;
  }();
  return *form;
}

// A picture pasted and every effect on, as the benchmarks start from.
TForm1& AllOn() {
  TForm1& f = Form();
  if (!f.Layers.Source) {
    f.P1Click(f.P1);
    Finish(f);
  }
  for (QCheckBox* box : window::EffectBoxes(f)) {
    box->setChecked(true);
    Finish(f);
  }
  return f;
}

void BM_Paste(benchmark::State& state) {
  TForm1& f = AllOn();
  for (auto _ : state) {
    f.P1Click(f.P1);
    Finish(f);
  }
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole composition: nothing kept from an earlier one is used.
void BM_Render(benchmark::State& state) {
  TForm1& f = AllOn();
  for (auto _ : state) {
    f.Composer.Forget();
    f.Render();
  }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->UseRealTime();

// The view drawn again after its picture changed: a fitted 4K picture is
// shown reduced, and the reduction is made anew.
void BM_Repaint(benchmark::State& state) {
  TForm1& f = AllOn();
  for (auto _ : state) {
    f.Image2->Canvas();
    f.Image2->repaint();
  }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// One slider step, alternating between two positions.
void BM_Step(benchmark::State& state, QSlider* TForm1::*slider, int a, int b) {
  TForm1& f = AllOn();
  QSlider* s = f.*slider;
  s->setValue(a);
  Finish(f);
  for (auto _ : state) {
    s->setValue(s->value() == a ? b : a);
    Finish(f);
  }
}
BENCHMARK_CAPTURE(BM_Step, light_opacity, &TForm1::TrackBar4, 75, 70)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Step, colour_para_opacity, &TForm1::TrackBar5, 25, 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Step, glow_opacity, &TForm1::TrackBar8, 100, 95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Step, diffuse_low, &TForm1::TrackBar1, 40, 45)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Step, soft_focus_opacity, &TForm1::TrackBar3, 25, 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The progress a blur of the picture reports: the maximum, then a position
// after each pump of its two passes (44 of them) and 0 at its end, each
// followed by the pump that comes next. Moved the window's way, and for
// comparison with QProgressBar's own setValue on a plain QProgressBar of the
// same size in the same place.
void BM_Progress(benchmark::State& state, bool window_bar) {
  TForm1& f = AllOn();
  window::TProgressBar* bar = f.ProgressBar1;
  std::unique_ptr<QProgressBar> plain;
  if (!window_bar) {
    plain = std::make_unique<QProgressBar>(bar->parentWidget());
    plain->setGeometry(bar->geometry());
    plain->setTextVisible(false);
    plain->show();
  }
  auto move = [&](int position) {
    if (window_bar)
      bar->SetPosition(position);
    else
      plain->setValue(position);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  };
  for (auto _ : state) {
    if (window_bar)
      bar->SetMaximum(2 * kHeight);
    else
      plain->setMaximum(2 * kHeight);
    for (int pass = 0; pass < 2; ++pass)
      for (int y = 0; y < kHeight; y += 100) move(pass * kHeight + y);
    move(0);
  }
}
BENCHMARK_CAPTURE(BM_Progress, qt, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Progress, window, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Copy(benchmark::State& state) {
  TForm1& f = AllOn();
  for (auto _ : state) {
    f.N1Click(f.N1);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A photo-like 3840 × 2160 picture: smooth shading with a little grain,
// encoded as PNG at a zlib level (6 is the encoder's own default).
const Image& PhotoLike() {
  static const Image picture = [] {
    Image p(kWidth, kHeight);
    std::mt19937 rng(5);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const double u = x / 300.0, v = y / 220.0;
        auto channel = [&](double phase) {
          const double shade = 128 + 60 * std::sin(u + phase) * std::cos(v * 0.7 - phase) + 40 * std::sin(u * 0.3 + v);
          return static_cast<std::uint32_t>(std::clamp(shade + static_cast<int>(rng() % 3) - 1.0, 0.0, 255.0));
        };
        p.SetPixel(x, y, 0xFF000000u | channel(0) | channel(1.3) << 8 | channel(2.1) << 16);
      }
    return p;
  }();
  return picture;
}

void BM_EncodePng(benchmark::State& state) {
  const Image& picture = PhotoLike();
  document::EncodeOptions options;
  options.png_compression = static_cast<int>(state.range(0));
  qsizetype bytes = 0;
  for (auto _ : state) bytes = document::EncodedPicture(picture, "png", "a buffer", options).size();
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EncodePng)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  window::TApplication app(argc, argv);
  window::SetUpApplication();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
