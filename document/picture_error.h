// The failures of reading, decoding, checking and writing pictures.
#pragma once

#include <stdexcept>
#include <string>

namespace document {

// A one-line message fit to show a user.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture larger than the layer set takes (layer_set.h).
class PictureTooLarge : public PictureError {
 public:
  PictureTooLarge(const std::string& message, int width, int height)
      : PictureError(message), width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_, height_;
};

}  // namespace document
