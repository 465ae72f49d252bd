// The bleed filter: one pass of a 3 × 3 weighted average over one image, in
// place, imitating the smearing of lossy encoding.
//
// Algorithm:
//   strength above 1 counts as 1; centre weight c = trunc(8 ÷ strength); the
//   other eight weights are 1 (BleedKernel with its centre replaced).
//   Each output pixel's bytes 0, 1 and 2 are the weighted sums of that byte
//   over the neighbours inside the image, divided by the sum of their weights
//   (integer division, rounded down). Every output pixel is computed from the
//   unfiltered image. Byte 3 of every pixel keeps the image's own value.
//   BleedStrengths: weak 0.3f (c = 26), normal 0.5 (16), strong 1.0 (8).
//
// Protocol, observable through the JobHost:
//   - While another bleed runs (BleedBusy), the call returns at once.
//   - Progress maximum = height; for rows y = 0, 100, 200, …: PumpMessages,
//     then position y. The filtered rows replace the image's rows after the
//     last row; the position then returns to 0 and BleedBusy is cleared.
//   - If the host reports the image released, the filter stops without
//     writing it.
//   - A strength that is not above 0, or so small that 8 ÷ strength leaves
//     the int range, raises std::domain_error before anything changes.
//
// Speed-up: column sums of three rows, then row sums of three columns, all
// in exact integers; rows between two pumps are shared by the cores.
#pragma once

#include "imageops/image.h"
#include "imageops/job_host.h"

namespace imageops {

extern bool BleedBusy;
extern const double BleedStrengths[3];
extern const int BleedKernel[9];

// The centre weight for a strength: trunc(8 ÷ min(strength, 1)).
int BleedCentreWeight(double strength);

JobResult Bleed(Image& image, double strength, JobHost& host);

}  // namespace imageops
