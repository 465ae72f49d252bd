#include "document/compositor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "imageops/parallel.h"
#include "imageops/pixel_ops.h"

namespace document {

using imageops::RowBlend;

namespace {

// One blend step of the order: its blend, made for the picture's size, and
// its layer.
struct Blend {
  RowBlend blend;
  const Image* layer;
};

// The blend of a step (kDiffuse to kGlow) for pictures of `pixels` pixels.
RowBlend StepBlend(Compositor::Step step, const EffectSettings& s, long long pixels) {
  const EffectRow& row = EffectOf(static_cast<EffectId>(step));
  return RowBlend(row.blend, row.Percent(s), pixels);
}

std::array<std::optional<Blend>, Compositor::kSteps> BlendsFor(const LayerSet& set, const EffectSettings& s) {
  const long long pixels = static_cast<long long>(set.Source->Width()) * set.Source->Height();
  std::array<std::optional<Blend>, Compositor::kSteps> blends;
  for (const EffectRow& row : kEffects)
    if (!row.IsBase() && row.On(s))
      blends[row.id] = Blend{StepBlend(static_cast<Compositor::Step>(row.id), s, pixels), (set.*row.layer).get()};
  return blends;
}

// The effect whose layer is the base when it is on.
const EffectRow& BaseRow() { return kEffects[Compositor::kBase]; }

const Image& BaseOf(const LayerSet& set, const EffectSettings& s) {
  return BaseRow().On(s) ? *(set.*BaseRow().layer) : *set.Source;
}

// The rows [y0, y1): the composite from `from` with the blends from step
// `first` on; at step `keep_at` (if any) the rows so far also go to `kept`;
// then the view. Without a composite, `from` goes to the view as it is.
struct Pass {
  const Image& from;
  int first;
  const std::array<std::optional<Blend>, Compositor::kSteps>* blends;
  Image* composite;
  Image* kept;
  int keep_at;
  const ViewPixels* view;
  // The view's reduction, when made in the pass; `made` marks its rows done.
  const imageops::AreaReduction* reduction = nullptr;
  std::vector<char>* made = nullptr;

  // The rows go through in short pieces, each piece through every blend in
  // turn: the base, the layers and the outputs are then all read and written
  // as steady streams, which the memory system serves far better than one
  // whole row of each picture after another.
  static constexpr int kPiece = 64;

  // Copies a piece of n ≤ kPiece pixels; a whole piece is a copy of known
  // size, which the compiler does in a few vector moves.
  static void CopyPiece(std::uint32_t* to, const std::uint32_t* from, int n) {
    if (n == kPiece)
      std::memcpy(to, from, kPiece * sizeof(std::uint32_t));
    else
      std::memcpy(to, from, n * sizeof(std::uint32_t));
  }

  void Rows(int y0, int y1) const {
    const int width = from.Width();
    // The reduction's rows that read only rows of this range are made as
    // soon as their last row is written; the others after the pass.
    imageops::AreaReduction::Scratch scratch;
    int next = reduction ? reduction->FirstRowFrom(y0) : 0;
    // The blends that are on from `first`, and how many of them come before
    // the kept copy (-1: none taken).
    std::array<const RowBlend*, Compositor::kSteps> row_blends{};
    std::array<const Image*, Compositor::kSteps> layers{};
    int count = 0, keep_index = -1;
    if (composite) {
      for (int step = first; step < Compositor::kSteps; ++step) {
        if (step == keep_at) keep_index = count;
        if (const auto& b = (*blends)[step]) {
          row_blends[count] = &b->blend;
          layers[count++] = b->layer;
        }
      }
    }
    std::array<const std::uint32_t*, Compositor::kSteps> layer_rows{};
    for (int y = y0; y < y1; ++y) {
      const auto* source = reinterpret_cast<const std::uint32_t*>(from.Row(y));
      auto* row = composite ? reinterpret_cast<std::uint32_t*>(composite->Row(y)) : nullptr;
      auto* kept_row = kept ? reinterpret_cast<std::uint32_t*>(kept->Row(y)) : nullptr;
      for (int i = 0; i < count; ++i) layer_rows[i] = reinterpret_cast<const std::uint32_t*>(layers[i]->Row(y));
      std::uint32_t* out = nullptr;
      int shown = 0;
      if (view && y < view->height) {
        out = reinterpret_cast<std::uint32_t*>(view->bits + view->stride * static_cast<std::size_t>(y));
        shown = std::min(width, view->width);
      }
      for (int x0 = 0; x0 < width; x0 += kPiece) {
        const int n = std::min(kPiece, width - x0);
        const std::uint32_t* result = source + x0;
        if (row) {
          std::uint32_t* piece = row + x0;
          if (piece != result) CopyPiece(piece, result, n);
          for (int i = 0; i < count; ++i) {
            if (i == keep_index) CopyPiece(kept_row + x0, piece, n);
            row_blends[i]->Apply(piece, layer_rows[i] + x0, n);
          }
          if (keep_index == count) CopyPiece(kept_row + x0, piece, n);
          result = piece;
        }
        if (x0 < shown) imageops::CopyOpaque(out + x0, result, std::min(n, shown - x0));
      }
      if (reduction) {
        for (; next < reduction->TargetRows() && reduction->EndRow(next) <= y + 1; ++next) {
          reduction->MakeRow(next, scratch);
          (*made)[next] = 1;
        }
      }
    }
  }

  // True when the view's reduction was made.
  bool Run() {
    const int width = from.Width();
    std::optional<imageops::AreaReduction> reducing;
    std::vector<char> rows_made;
    if (view && view->reduced.bits && view->width == width && view->height == from.Height()) {
      const imageops::PixelRows shown{view->bits, view->stride, view->width, view->height};
      if (imageops::AreaReduction::Possible(shown, view->reduced)) {
        reducing.emplace(shown, view->reduced);
        rows_made.assign(reducing->TargetRows(), 0);
        reduction = &*reducing;
        made = &rows_made;
      }
    }
    // Rows per task: enough pixels that a task outweighs its hand-off.
    imageops::ParallelRanges(from.Height(), std::max(1, 32768 / std::max(width, 1)),
                             [this](int y0, int y1) { Rows(y0, y1); });
    if (reduction) {
      // The rows that read rows of two ranges.
      imageops::AreaReduction::Scratch scratch;
      for (int y = 0; y < reduction->TargetRows(); ++y)
        if (!rows_made[y]) reduction->MakeRow(y, scratch);
    }
    return reduction != nullptr;
  }
};

}  // namespace

void WriteView(const Image& image, const ViewPixels& view) {
  Pass{image, Compositor::kSteps, nullptr, nullptr, nullptr, -1, &view}.Run();
}

void BlendStep(Image& composite, Compositor::Step step, const Image& layer, const EffectSettings& s) {
  imageops::BlendRows(composite, layer, StepBlend(step, s, static_cast<long long>(layer.Width()) * layer.Height()));
}

void Compose(LayerSet& set, const EffectSettings& s) {
  if (!set.Composite) return;
  const auto blends = BlendsFor(set, s);
  Pass{BaseOf(set, s), Compositor::kDiffuse, &blends, set.Composite.get(), nullptr, -1, nullptr}.Run();
}

void Compositor::ChangedAll() {
  for (unsigned& c : changes_) ++c;
}

void Compositor::Forget() {
  below_ = Image();
  below_step_ = 0;
  have_last_ = false;
}

Compositor::Keys Compositor::KeysFor(const LayerSet& set, const EffectSettings& s) const {
  Keys keys;
  keys[kBase] = {true, BaseRow().On(s) ? 1 : 0, &BaseOf(set, s), changes_[kBase]};
  for (const EffectRow& row : kEffects)
    if (!row.IsBase() && row.On(s)) keys[row.id] = {true, row.Opacity(s), (set.*row.layer).get(), changes_[row.id]};
  return keys;
}

bool Compositor::Current(const LayerSet& set, const EffectSettings& s) const {
  return set.Composite && have_last_ && last_composite_ == set.Composite.get() && KeysFor(set, s) == last_;
}

bool Compositor::Compose(LayerSet& set, const EffectSettings& s, const ViewPixels* view, bool keep) {
  if (!set.Composite) return false;
  Image& composite = *set.Composite;
  const auto blends = BlendsFor(set, s);
  if (!keep) {
    below_step_ = 0;
    have_last_ = false;
    return Pass{BaseOf(set, s), kDiffuse, &blends, &composite, nullptr, -1, view}.Run();
  }
  const Keys keys = KeysFor(set, s);
  const bool same_size = below_.Width() == composite.Width() && below_.Height() == composite.Height();
  if (!same_size) below_step_ = 0;

  // The first step whose inputs differ from the last composition's.
  int changed = 0;
  if (have_last_ && last_composite_ == &composite)
    while (changed < kSteps && keys[changed] == last_[changed]) ++changed;

  // Nothing changed: the composite is up to date; only the view is written.
  const Image* from = &BaseOf(set, s);
  int first = kDiffuse;
  if (changed == kSteps) {
    from = &composite;
    first = kSteps;
  } else if (below_step_ > 0 && std::equal(keys.begin(), keys.begin() + below_step_, below_keys_.begin())) {
    from = &below_;
    first = below_step_;
  }

  // Keep the composite below the changed step when that is above what is
  // kept now.
  int keep_at = -1;
  if (changed > 0 && changed < kSteps && changed != below_step_ && changed >= first) {
    if (!same_size) below_ = Image::Uninitialized(composite.Width(), composite.Height());
    keep_at = changed;
  }

  const bool reduced = Pass{*from, first, &blends, &composite, keep_at >= 0 ? &below_ : nullptr, keep_at, view}.Run();

  if (keep_at >= 0) {
    below_step_ = keep_at;
    below_keys_ = keys;
  }
  last_ = keys;
  last_composite_ = &composite;
  have_last_ = true;
  return reduced;
}

}  // namespace document
