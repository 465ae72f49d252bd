// The box blur job: two passes of a square averaging window over one image,
// in place, with progress, event pumping and supersession.
//
// Algorithm (per pass, rows top to bottom):
//   R = min(radius, 10), and 0 for a negative radius; window side S = 2R + 1.
//   Each output pixel's bytes 0, 1 and 2 are the sums of that byte over the
//   pixels of the window centred on it that lie inside the image, divided by
//   the number of those pixels (integer division, rounded down). Pass 1 reads
//   what pass 0 wrote, so the result is the box average applied twice. Byte
//   3 of every pixel keeps the image's own value.
//
// Protocol, observable through the JobHost:
//   - While another box blur runs (BlurBusy), the call returns at once and
//     changes nothing.
//   - The progress maximum is set to 2 × height. In each pass, at the start of
//     every row y: the supersession test (the host's current bounds must
//     still equal low and high), then for y = 0, 100, 200, …: PumpMessages,
//     then the position pass × height + y.
//   - A failed test gives up: the caption becomes
//     "<low>/<current low> : <high>/<current high>", the image keeps what it
//     held after the last completed pass, and the position returns to 0.
//   - If the host reports the image released, the job stops without writing
//     it and the position returns to 0.
//   - A finished job leaves the two-pass result in the image and the position
//     at 0. BlurBusy is clear again on every way out.
//
// Speed-up: each pass is computed with exact running sums (column sums over
// the valid rows, moved down a row at a time, and window sums along the row
// as differences of their prefix sums; the divisor is valid columns × valid
// rows), so its cost does not grow with the radius. The rows between two
// pumps are computed ahead of their tests, one column stripe per core; the
// row tests and pumps keep their order.
#pragma once

#include "imageops/image.h"
#include "imageops/job_host.h"

namespace imageops {

// True while a box blur job runs.
extern bool BlurBusy;

// The radius R a blur of `radius` works with: 0 below 0, 10 above 10.
int EffectiveRadius(int radius);

JobResult BoxBlur(Image& image, int radius, int low, int high, JobHost& host);

// One pass of the blur on its own, without the job protocol: `out` receives
// the box average of `in` (same size) with byte 3 taken from `in`.
void BoxBlurPass(const Image& in, Image& out, int radius);

}  // namespace imageops
