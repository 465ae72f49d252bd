// The window's progress bar.
//
// It keeps QProgressBar's range, value and signals, but draws itself as a
// plain sunken groove with a filled part, and a new position is drawn at the
// next handling of events, and only when the filled part's length in pixels
// changes. (QProgressBar::setValue repaints through the style at once, which
// under the platform styles costs about as much as the work it reports.)
#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

namespace window {

class TProgressBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

  // setValue and setMaximum, with the drawing left to the next event
  // handling.
  void SetPosition(int position);
  void SetMaximum(int maximum);
  // The length of the filled part for the current range and value.
  int FilledLength() const;

  // Work of unknown length (a file read or written): while it runs and no
  // job moves the bar, a block slides along the groove. Runs nest.
  void StartWork();
  void EndWork();
  bool Working() const { return working_ > 0; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  template <typename Change>
  void Quietly(Change change);

  int painted_length_ = -1;
  int working_ = 0;
  QTimer slide_;
  QElapsedTimer since_;
};

}  // namespace window
