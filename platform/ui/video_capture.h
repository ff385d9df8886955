// The video camera: the devices, their formats, a preview in a window and one frame grabbed. The
// backend is the window system's multimedia library where the build has it, else one that finds
// no device; tests install their own through SetVideoCaptureFactory.
//
// Main thread only: a grabbed frame arrives through OnFrame from the message loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class TWinControl;

struct TVideoFormat {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Depth = 0;    // bits a pixel, from the pixel format
  std::string Subtype;  // the pixel format's name; empty when unknown
};

// A grabbed frame: B, G, R, A bytes, rows top-down.
struct TVideoFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

// An image setting the camera offers: its name, range and current value.
struct TVideoSetting {
  std::string Name;
  double Min = 0;
  double Max = 0;
  double Value = 0;
};

// The pixel formats the backend may report: their colour depth and subtype name.
struct TPixelFormatInfo {
  const char* Name;
  int32_t Depth;
};
// Nil for a pixel format without a row.
const TPixelFormatInfo* FindPixelFormat(const std::string& name);
const std::vector<TPixelFormatInfo>& PixelFormats();

// "%dx%dx%db", then a space and the subtype when it is known.
std::string VideoFormatText(const TVideoFormat& format);
// The format whose text is the remembered one when there is one; else, among the formats of the
// greatest depth in order, starting from 0 x 0, each whose width and height are both greater; 0
// when none qualifies (and -1 for no formats).
int32_t ChooseVideoFormat(const std::vector<TVideoFormat>& formats, const std::string& remembered);

class IVideoCapture {
public:
  virtual ~IVideoCapture() = default;
  virtual std::vector<std::string> Devices() = 0;
  bool HasDevices() { return !Devices().empty(); }
  virtual void SelectDevice(int32_t index) = 0;
  virtual std::vector<TVideoFormat> Formats() = 0;
  virtual void SelectFormat(int32_t index) = 0;
  virtual int32_t CurrentFormat() = 0;
  // The preview fills the window.
  virtual void StartPreview(TWinControl* window) = 0;
  virtual void StopPreview() = 0;
  virtual bool PreviewRunning() = 0;
  // False when no preview runs; else the next frame comes through OnFrame.
  virtual bool GrabFrame() = 0;
  // The image settings the device offers (empty: none); a setting changed by its name.
  virtual std::vector<TVideoSetting> ImageSettings() = 0;
  virtual void SetImageSetting(const std::string& name, double value) = 0;

  std::function<void(const TVideoFrame& frame)> OnFrame;
};

using TVideoCaptureFactory = std::function<std::unique_ptr<IVideoCapture>()>;
// Nil: the build's own backend.
void SetVideoCaptureFactory(TVideoCaptureFactory factory);
std::unique_ptr<IVideoCapture> CreateVideoCapture();

}  // namespace qx
