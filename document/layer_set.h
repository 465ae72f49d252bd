// The nine images of one editing state.
//
// Either all nine are null (nothing pasted yet) or all exist with the size of
// Source. Between two pastes each field keeps its image; the layers are
// rebuilt in place. A long job that works on a layer holds a reference to
// it, and a layer that is rebuilt while a job holds it is replaced by a
// fresh image instead, so that the job never sees its image change or go.
#pragma once

#include <memory>

#include "imageops/image.h"

namespace document {

using imageops::Image;
using ImagePtr = std::shared_ptr<Image>;

struct LayerSet {
  ImagePtr Composite;
  ImagePtr Source;
  ImagePtr Luminance;
  ImagePtr BleedLayer;
  ImagePtr DiffuseLayer;
  ImagePtr SoftFocusLayer;
  ImagePtr LightLayer;
  ImagePtr ColorParaLayer;
  ImagePtr GlowLayer;

  bool Empty() const { return !Source; }
};

// Largest picture the nine images (and a blur's scratch image) are built
// for: 16384 × 16384 pixels, 1 GiB an image.
constexpr long long kMaxPixels = 16384LL * 16384LL;
constexpr int kMaxSide = 1 << 20;
bool SizeFits(long long width, long long height);

// Frees every image and nulls its field; Source, BleedLayer, DiffuseLayer,
// Luminance, SoftFocusLayer, LightLayer, ColorParaLayer, GlowLayer and
// Composite, in this order.
void FreeLayers(LayerSet& set);

// Which images to build besides Source and Composite. The window builds all
// of them; a render of fixed settings builds only what its effects use.
struct LayerNeeds {
  bool luminance = true, bleed = true, diffuse = true, soft_focus = true, light = true, color_para = true, glow = true;
};

// Builds the images from a 32-bit picture: Source, full copies of it for the
// effect layers, Luminance by MakeLuminance, and Composite of the same size
// (its pixels unset until Compose). The set must be empty. On failure
// (memory) the set is left empty and the error propagates.
void BuildLayers(LayerSet& set, Image source, const LayerNeeds& needs = {});

// Makes `layer` a full copy of `from`: in place, unless a job holds the
// layer, in which case the field gets a fresh image.
void AssignLayer(ImagePtr& layer, const Image& from);
// Makes `layer` an image of `width` × `height` whose pixels the caller
// writes whole: the one there when nobody else holds it and it has that
// size, else a fresh one.
void PrepareLayer(ImagePtr& layer, int width, int height);

// What BuildLayers makes, for a set that holds a picture of the same size:
// the images are written in place, except those a job holds, which are
// replaced by fresh ones (writing into memory that is already there costs
// far less than fresh pages). On failure (memory) the set is left empty and
// the error propagates. Returns the former Source image when nothing else
// holds it and it had this size, for the next picture to be converted into.
Image RebuildLayers(LayerSet& set, Image source);

}  // namespace document
