/*
 * Owns the pixel memory of pictures and keeps one spare picture for reuse between jobs. Allocate
 * chooses heap or mapping by size and records the choice in the deleter, so a block carries its
 * own way of release through moves and swaps. Width, height and pointer change together: an empty
 * picture is 0 × 0 with no memory, and a moved-from one returns to that state. The spare is shared
 * between threads and touched only under its mutex.
 */
#include "imageops/image.h"

#include "imageops/image_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace imageops {

namespace {
// Pictures from this size on get memory of their own, in huge pages where
// the system offers them: touching a fresh 33 MB picture in 4 KiB pages
// costs several times more than filling it.
constexpr std::size_t kMappedFrom = kHugePageBytes;
}  // namespace

void Image::FreeDeleter::operator()(std::uint8_t* p) const noexcept {
  // Zero can only mean a heap block, since a mapped length is at least one huge page.
  if (mapped_bytes)
    ReleaseAlignedBlock(p, mapped_bytes);
  else
    std::free(p);
}

std::unique_ptr<std::uint8_t[], Image::FreeDeleter> Image::Allocate(std::size_t bytes, bool zeroed) {
  if (bytes == 0) return nullptr;
  if (bytes >= kMappedFrom) {
    // The kernel's fresh pages are zero, as calloc's are.
    std::size_t mapped = 0;
    auto* p = static_cast<std::uint8_t*>(MapAlignedBlock(bytes, &mapped));
    // The deleter needs the rounded length, not bytes: a 5 MiB request maps 6 MiB, and releasing 5
    // would leak the rest.
    return std::unique_ptr<std::uint8_t[], FreeDeleter>(p, FreeDeleter{mapped});
  }
  auto* p = static_cast<std::uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<std::uint8_t[], FreeDeleter>(p);
}

Image::Image(int width, int height) {
  // Checked before ByteCountFor, whose cast to size_t would turn −1 into a huge count.
  if (width < 0 || height < 0) throw std::length_error("negative image size");
  if (width == 0 || height == 0) return;
  data_ = Allocate(ByteCountFor(width, height), true);
  width_ = width;
  height_ = height;
}

Image Image::Uninitialized(int width, int height) {
  if (width < 0 || height < 0) throw std::length_error("negative image size");
  Image image;
  if (width == 0 || height == 0) return image;
  image.data_ = Allocate(ByteCountFor(width, height), false);
  image.width_ = width;
  image.height_ = height;
  return image;
}

Image::Image(const Image& other) : Image(other.width_, other.height_) {
  if (other.data_) std::memcpy(data_.get(), other.data_.get(), other.ByteCount());
}

Image& Image::operator=(const Image& other) {
  if (this != &other) Assign(other);
  return *this;
}

Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)), data_(std::move(other.data_)) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    data_ = std::move(other.data_);
  }
  return *this;
}

void Image::Assign(const Image& other) {
  if (this == &other) return;
  // The new block is obtained before the old one is let go, so a failed allocation leaves this
  // picture unchanged.
  if (width_ != other.width_ || height_ != other.height_) {
    Image fresh(other.width_, other.height_);
    *this = std::move(fresh);
  }
  if (other.data_) std::memcpy(data_.get(), other.data_.get(), other.ByteCount());
}

void Image::SwapPixels(Image& other) noexcept {
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(data_, other.data_);
}

std::uint32_t Image::Pixel(int x, int y) const {
  const std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 4;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Image::SetPixel(int x, int y, std::uint32_t value) {
  std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 4;
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

bool operator==(const Image& a, const Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  // Empty pictures have null pixel pointers, which must not reach memcmp.
  if (a.IsNull()) return true;
  return std::memcmp(a.Bits(), b.Bits(), a.ByteCount()) == 0;
}

namespace {
// A picture of exactly this size, such as 8192 × 8192, is still kept.
constexpr std::size_t kMaxKeptScratch = std::size_t{256} << 20;
std::mutex g_scratch_mutex;
Image g_scratch;
}  // namespace

Image TakeScratchImage(int width, int height) {
  {
    std::lock_guard<std::mutex> lock(g_scratch_mutex);
    // Equal byte count and equal width together imply equal height.
    if (!g_scratch.IsNull() && g_scratch.ByteCount() == Image::ByteCountFor(width, height) &&
        g_scratch.Width() == width) {
      // Moving out empties the spare, so a second job running at the same time allocates its own
      // picture.
      return std::move(g_scratch);
    }
  }
  return Image::Uninitialized(width, height);
}

void GiveBackScratchImage(Image&& image) {
  if (image.IsNull() || image.ByteCount() > kMaxKeptScratch) return;
  // Declared outside the locked block so that the displaced spare is freed after the mutex is
  // released; unmapping a large picture then holds up no other job.
  Image old;
  {
    std::lock_guard<std::mutex> lock(g_scratch_mutex);
    old = std::move(g_scratch);
    g_scratch = std::move(image);
  }
}

}  // namespace imageops
