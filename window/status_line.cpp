#include "window/status_line.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>

#include "document/picture_files.h"
#include "window/clip_view.h"
#include "window/file_actions.h"
#include "window/picture_view.h"
#include "window/unit1.h"

namespace window {
namespace {

// A label of plain text that gives up its width to the window: when its
// text does not fit, the middle of it gives way to "…", so that a long
// file name never widens the window.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
  }
};

// A file name fit for one line: control characters and bytes that are no
// UTF-8 shown as \xHH.
QString Shown(const QString& name) {
  return QString::fromStdString(document::DisplayName(QFile::encodeName(name)));
}

}  // namespace

StatusLine::StatusLine(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("StatusLine"));
  Bar = form.statusBar();
  Bar->setObjectName(QStringLiteral("StatusBar"));
  NameLabel = new ElidedLabel(Bar);
  NameLabel->setObjectName(QStringLiteral("StatusName"));
  NameLabel->setContentsMargins(4, 0, 4, 0);  // clear of the window's edge
  SizeLabel = new QLabel(Bar);
  SizeLabel->setObjectName(QStringLiteral("StatusSize"));
  SizeLabel->setTextFormat(Qt::PlainText);
  ZoomLabel = new QLabel(Bar);
  ZoomLabel->setObjectName(QStringLiteral("StatusZoom"));
  ZoomLabel->setTextFormat(Qt::PlainText);
  NoticeLabel = new ElidedLabel(Bar);
  NoticeLabel->setObjectName(QStringLiteral("StatusNotice"));
  NoticeLabel->setContentsMargins(4, 0, 4, 0);
  Bar->addWidget(NameLabel, 1);
  Bar->addWidget(NoticeLabel, 2);
  NoticeLabel->setHidden(true);  // shown with a notice only: the name keeps the room
  Bar->addPermanentWidget(SizeLabel);
  Bar->addPermanentWidget(ZoomLabel);
  Refresh();
  // The design's client area keeps its size: the window grows by the line.
  form.resize(form.width(), form.height() + Bar->sizeHint().height());
}

void StatusLine::Notice(const QString& text, const QString& detail) {
  notice_picture_ = form_.PicturesTaken;
  NoticeLabel->setText(text);
  NoticeLabel->setHidden(text.isEmpty());
  const QString tip = detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
  NoticeLabel->setToolTip(text.isEmpty() ? QString()
                                         : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped()));
}

void StatusLine::Refresh() {
  const QImage& picture = form_.Image2->Picture();
  const bool has_picture = form_.Layers.Source && !picture.isNull();
  if (notice_picture_ != form_.PicturesTaken || !has_picture) {
    NoticeLabel->clear();
    NoticeLabel->setToolTip(QString());
    NoticeLabel->setHidden(true);
  }
  if (!has_picture) {
    NameLabel->setText(tr("画像なし"));
    NameLabel->setToolTip(QString());
    SizeLabel->clear();
    ZoomLabel->clear();
    SizeLabel->setToolTip(QString());
    ZoomLabel->setToolTip(QString());
    return;
  }
  QString file = form_.Files ? form_.Files->CurrentFile() : QString();
  if (file.isEmpty() && form_.Clips && form_.Clips->IsOpen()) file = form_.Clips->File();
  if (file.isEmpty()) {
    NameLabel->setText(tr("貼り付けた画像"));
    NameLabel->setToolTip(QString());
  } else {
    NameLabel->setText(Shown(QFileInfo(file).fileName()));
    // The whole path, escaped for the tip's markup.
    NameLabel->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(Shown(file).toHtmlEscaped()));
  }
  SizeLabel->setText(tr("%1 × %2 ピクセル").arg(form_.Layers.Source->Width()).arg(form_.Layers.Source->Height()));
  SizeLabel->setToolTip(tr("画像の大きさ (幅 × 高さ)"));
  ZoomLabel->setText(PictureView::ZoomText(form_.Image2->Zoom()));
  ZoomLabel->setToolTip(tr("表示倍率"));
}

}  // namespace window
