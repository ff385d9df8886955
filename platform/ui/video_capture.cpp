/*
 * Names camera pixel formats, picks one format out of a device's list and hands out the capture
 * backend. With the multimedia library compiled in, frames go from the camera through the capture
 * session to the sink, whose signal runs Frame; that repaints the preview label and, when a grab
 * is pending, passes one converted copy to OnFrame. Calls go in the order SelectDevice,
 * SelectFormat, StartPreview, GrabFrame: without a camera the middle two do nothing, and without a
 * running preview the last returns false. A factory that has been installed is used before either
 * built-in backend.
 */
#include "platform/ui/video_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef QX_HAVE_MULTIMEDIA
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"
#endif

namespace qx {

const std::vector<TPixelFormatInfo>& PixelFormats() {
  // Built once and never changed, so the row pointers FindPixelFormat returns stay good while the
  // program runs. The depth of a planar format is an average: in I420, 8 bits of luma and two
  // quarter-size chroma planes make 8 + 2 + 2 = 12.
  static const std::vector<TPixelFormatInfo> formats = {
      {"RGB24", 24}, {"RGB32", 32}, {"ARGB32", 32}, {"BGRA32", 32}, {"RGB565", 16}, {"RGB555", 16},
      {"YUY2", 16},  {"UYVY", 16},  {"YV12", 12},   {"I420", 12},   {"NV12", 12},   {"MJPG", 24},
  };
  return formats;
}

const TPixelFormatInfo* FindPixelFormat(const std::string& name) {
  // The comparison is exact, case included, and no row has an empty name, so an unknown subtype
  // ends at nil.
  for (const TPixelFormatInfo& info : PixelFormats())
    if (name == info.Name) return &info;
  return nullptr;
}

std::string VideoFormatText(const TVideoFormat& format) {
  // Enough for the extremes: three 32-bit numbers of at most 11 characters, three letters and the
  // terminator take 37 bytes. The subtype has no fixed length and is therefore appended to the
  // string instead.
  char text[64];
  std::snprintf(text, sizeof text, "%dx%dx%db", format.Width, format.Height, format.Depth);
  std::string result = text;
  if (!format.Subtype.empty()) result += " " + format.Subtype;
  return result;
}

int32_t ChooseVideoFormat(const std::vector<TVideoFormat>& formats, const std::string& remembered) {
  if (formats.empty()) return -1;
  // The whole text must match, for example "640x480x16b YUY2"; of several formats with the same
  // text the first is taken. A remembered format this device lacks falls through to the choice by
  // depth.
  if (!remembered.empty())
    for (size_t i = 0; i < formats.size(); ++i)
      if (VideoFormatText(formats[i]) == remembered) return static_cast<int32_t>(i);
  int32_t depth = 0;
  for (const TVideoFormat& f : formats) depth = std::max(depth, f.Depth);
  int32_t chosen = -1, width = 0, height = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    const TVideoFormat& f = formats[i];
    if (f.Depth != depth) continue;
    // Both sides must grow. With 640x480, 1280x480 and 800x600 at the same depth, the first is
    // taken, the second fails because 480 is not above 480, and the third replaces the first, so
    // index 2 is the answer.
    if (f.Width > width && f.Height > height) {
      chosen = static_cast<int32_t>(i);
      width = f.Width;
      height = f.Height;
    }
  }
  return chosen < 0 ? 0 : chosen;
}

namespace {

// One object shared by SetVideoCaptureFactory and CreateVideoCapture. As a local static it is made
// on first use, whatever the order in which other files' static objects are set up.
TVideoCaptureFactory& Factory() {
  static TVideoCaptureFactory factory;
  return factory;
}

#ifdef QX_HAVE_MULTIMEDIA
std::string SubtypeOf(QVideoFrameFormat::PixelFormat format) {
  switch (format) {
    case QVideoFrameFormat::Format_YUYV: return "YUY2";
    case QVideoFrameFormat::Format_UYVY: return "UYVY";
    case QVideoFrameFormat::Format_NV12: return "NV12";
    case QVideoFrameFormat::Format_YUV420P: return "I420";
    case QVideoFrameFormat::Format_YV12: return "YV12";
    case QVideoFrameFormat::Format_Jpeg: return "MJPG";
    case QVideoFrameFormat::Format_XRGB8888: case QVideoFrameFormat::Format_BGRX8888: return "RGB32";
    case QVideoFrameFormat::Format_ARGB8888: case QVideoFrameFormat::Format_BGRA8888: return "ARGB32";
    // The empty name finds no row in PixelFormats, so Formats reports such a format with depth 0
    // and VideoFormatText leaves the subtype out.
    default: return "";
  }
}

// The multimedia library's cameras; the preview is the frames the sink receives, the grab the next one.
class TQtVideoCapture : public IVideoCapture {
public:
  TQtVideoCapture() {
    session_.setVideoSink(&sink_);
    // The sink as the context: frames the camera's thread delivers are queued to the main thread.
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& f) { Frame(f); });
  }
  // The preview label is a child of somebody else's window, so it has to be removed here or it
  // would outlive the capture.
  ~TQtVideoCapture() override { StopPreview(); }
  std::vector<std::string> Devices() override {
    std::vector<std::string> names;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) names.push_back(d.description().toStdString());
    return names;
  }
  void SelectDevice(int32_t index) override {
    const auto inputs = QMediaDevices::videoInputs();
    // A bad index keeps the device and camera chosen before.
    if (index < 0 || index >= inputs.size()) return;
    device_ = inputs[index];
    camera_ = std::make_unique<QCamera>(device_);
    session_.setCamera(camera_.get());
  }
  std::vector<TVideoFormat> Formats() override {
    std::vector<TVideoFormat> formats;
    // Every format is listed in the device's own order, unknown ones too, because SelectFormat
    // uses the position in this list as an index into the same videoFormats.
    for (const QCameraFormat& f : device_.videoFormats()) {
      TVideoFormat v;
      v.Width = f.resolution().width();
      v.Height = f.resolution().height();
      v.Subtype = SubtypeOf(f.pixelFormat());
      const TPixelFormatInfo* info = FindPixelFormat(v.Subtype);
      v.Depth = info != nullptr ? info->Depth : 0;
      formats.push_back(v);
    }
    return formats;
  }
  void SelectFormat(int32_t index) override {
    const auto formats = device_.videoFormats();
    if (camera_ == nullptr || index < 0 || index >= formats.size()) return;
    camera_->setCameraFormat(formats[index]);
    format_ = index;
  }
  int32_t CurrentFormat() override { return format_; }
  void StartPreview(TWinControl* window) override {
    if (camera_ == nullptr) return;
    // The old label goes first, so that a second start does not stack two pictures. The camera
    // starts below even with a nil window, which allows grabbing without a visible preview.
    delete preview_.data();
    if (window != nullptr) {
      window->HandleNeeded();
      if (auto* widget = static_cast<QWidget*>(ui_internal::WindowWidget(window->WindowImpl()))) {
        preview_ = new QLabel(widget);
        preview_->setScaledContents(true);
        preview_->setGeometry(widget->rect());
        preview_->show();
      }
    }
    camera_->start();
  }
  void StopPreview() override {
    if (camera_ != nullptr) camera_->stop();
    // QPointer turns null when its label is deleted, here or together with the window, so a
    // repeated stop deletes nothing twice.
    delete preview_.data();
  }
  bool PreviewRunning() override { return camera_ != nullptr && camera_->isActive(); }
  bool GrabFrame() override {
    if (!PreviewRunning()) return false;
    grab_ = true;
    return true;
  }
  std::vector<TVideoSetting> ImageSettings() override {
    std::vector<TVideoSetting> settings;
    if (camera_ == nullptr) return settings;
    const QCamera::Features offered = camera_->supportedFeatures();
    const QCamera& c = *camera_;
    using F = QCamera::Feature;
    // Only what the camera declares is listed. The names double as keys: SetImageSetting compares
    // the same literals, so a changed name must be changed in both methods.
    if (offered.testFlag(F::ColorTemperature))
      settings.push_back({"Цветовая температура", 1000, 10000, static_cast<double>(c.colorTemperature())});
    if (offered.testFlag(F::ExposureCompensation))
      settings.push_back({"Поправка экспозиции", -4, 4, c.exposureCompensation()});
    if (offered.testFlag(F::IsoSensitivity))
      settings.push_back({"Светочувствительность", static_cast<double>(c.minimumIsoSensitivity()),
                          static_cast<double>(c.maximumIsoSensitivity()), static_cast<double>(c.isoSensitivity())});
    if (offered.testFlag(F::ManualExposureTime))
      settings.push_back({"Выдержка", c.minimumExposureTime(), c.maximumExposureTime(), c.exposureTime()});
    if (offered.testFlag(F::FocusDistance)) settings.push_back({"Расстояние фокусировки", 0, 1, c.focusDistance()});
    return settings;
  }
  void SetImageSetting(const std::string& name, double value) override {
    if (camera_ == nullptr) return;
    if (name == "Цветовая температура") camera_->setColorTemperature(static_cast<int>(value));
    else if (name == "Поправка экспозиции") camera_->setExposureCompensation(static_cast<float>(value));
    else if (name == "Светочувствительность") camera_->setManualIsoSensitivity(static_cast<int>(value));
    else if (name == "Выдержка") camera_->setManualExposureTime(static_cast<float>(value));
    else if (name == "Расстояние фокусировки") camera_->setFocusDistance(static_cast<float>(value));
  }

private:
  void Frame(const QVideoFrame& frame) {
    if (preview_ != nullptr) preview_->setPixmap(QPixmap::fromImage(frame.toImage()));
    // Without a handler the request stays pending, and the first frame after OnFrame is set
    // answers it. Several GrabFrame calls before a frame arrives yield one picture.
    if (!grab_ || !OnFrame) return;
    // Cleared before OnFrame runs, so that the handler can ask for another frame by calling
    // GrabFrame.
    grab_ = false;
    // ARGB32 is a 32-bit word per pixel, which a little-endian machine stores as the B, G, R, A
    // bytes TVideoFrame promises.
    QImage image = frame.toImage().convertToFormat(QImage::Format_ARGB32);
    TVideoFrame out;
    out.Width = image.width();
    out.Height = image.height();
    out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height * 4);
    for (int y = 0; y < out.Height; ++y)
      std::memcpy(out.Pixels.data() + static_cast<size_t>(y) * out.Width * 4, image.constScanLine(y),
                  static_cast<size_t>(out.Width) * 4);
    OnFrame(out);
  }

  QMediaCaptureSession session_;
  QVideoSink sink_;
  QCameraDevice device_;
  std::unique_ptr<QCamera> camera_;
  // The preview's picture inside the window; goes with the window when that is freed first.
  QPointer<QLabel> preview_;
  int32_t format_ = -1;
  bool grab_ = false;
};
#endif

// A build without the multimedia library: no device.
class TNoVideoCapture : public IVideoCapture {
public:
  // An empty list also makes HasDevices false, so callers can tell that there is no camera without
  // knowing the backend.
  std::vector<std::string> Devices() override { return {}; }
  void SelectDevice(int32_t) override {}
  std::vector<TVideoFormat> Formats() override { return {}; }
  void SelectFormat(int32_t) override {}
  int32_t CurrentFormat() override { return -1; }
  void StartPreview(TWinControl*) override {}
  void StopPreview() override {}
  bool PreviewRunning() override { return false; }
  bool GrabFrame() override { return false; }
  std::vector<TVideoSetting> ImageSettings() override { return {}; }
  void SetImageSetting(const std::string&, double) override {}
};

}  // namespace

// Affects captures created from now on; those already handed out keep their backend.
void SetVideoCaptureFactory(TVideoCaptureFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IVideoCapture> CreateVideoCapture() {
  if (Factory()) return Factory()();
#ifdef QX_HAVE_MULTIMEDIA
  return std::make_unique<TQtVideoCapture>();
#else
  return std::make_unique<TNoVideoCapture>();
#endif
}

}  // namespace qx
