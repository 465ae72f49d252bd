// A 32-bit pixel image: 4 bytes a pixel in memory order blue, green, red and a
// fourth byte that no operation reads. Rows are stored top to bottom without
// padding; row 0 is the top row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imageops {

class Image {
 public:
  Image() = default;
  // A width × height image whose pixels are all zero. Throws std::bad_alloc
  // when the memory cannot be had, std::length_error for negative sizes.
  Image(int width, int height);

  Image(const Image& other);
  Image& operator=(const Image& other);
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  ~Image() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsNull() const { return width_ == 0 || height_ == 0; }
  std::size_t ByteCount() const { return ByteCountFor(width_, height_); }
  std::size_t Stride() const { return static_cast<std::size_t>(width_) * 4; }

  std::uint8_t* Row(int y) { return data_.get() + Stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(int y) const { return data_.get() + Stride() * static_cast<std::size_t>(y); }
  std::uint8_t* Bits() { return data_.get(); }
  const std::uint8_t* Bits() const { return data_.get(); }

  // Pixel (x, y) as the little-endian word 0xXXRRGGBB.
  std::uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, std::uint32_t value);

  // Becomes a full copy of `other` (width, height and every byte), reusing
  // this image's memory when the sizes agree.
  void Assign(const Image& other);

  // Exchanges the pixel memory of two images of the same size.
  void SwapPixels(Image& other) noexcept;

  // An image of this size whose pixel bytes are left as the allocator gives
  // them (for buffers that are written whole before they are read).
  static Image Uninitialized(int width, int height);

  static std::size_t ByteCountFor(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }

 private:
  // Releases pixel memory the way Allocate got it: small blocks from the
  // heap, large ones mapped (mapped_bytes > 0).
  struct FreeDeleter {
    FreeDeleter() noexcept {}
    explicit FreeDeleter(std::size_t mapped) noexcept : mapped_bytes(mapped) {}
    void operator()(std::uint8_t* p) const noexcept;
    std::size_t mapped_bytes = 0;
  };
  static std::unique_ptr<std::uint8_t[], FreeDeleter> Allocate(std::size_t bytes, bool zeroed);

  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<std::uint8_t[], FreeDeleter> data_;
};

bool operator==(const Image& a, const Image& b);

// Scratch images for the long jobs. A job takes one at its start and gives it
// back at its end; the last one given back (up to 256 MiB) is kept for the
// next job of that size, which then writes into pages that are already
// there instead of faulting in fresh ones. The pixels of a scratch image are
// unspecified.
Image TakeScratchImage(int width, int height);
void GiveBackScratchImage(Image&& image);

}  // namespace imageops
