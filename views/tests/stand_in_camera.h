// A camera whose devices, formats, settings and frames a test sets; it records the device and
// format chosen, the settings changed and whether its preview runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/video_capture.h"

namespace qx {

// Answers queries from public fields, so a test drives the camera by writing them and checks it by
// reading them back. Frames move only inside GrabFrame, after StartPreview: it passes Next to
// OnFrame before returning.
class TStandInCamera : public IVideoCapture {
public:
  std::vector<std::string> DeviceNames;
  std::vector<TVideoFormat> FormatList;
  std::vector<TVideoSetting> Settings;
  std::vector<std::string> SettingsSet;
  bool Running = false;
  bool Deliver = true;
  // -1 means that no device was selected yet; Selected uses the same mark for the format.
  int32_t Device = -1;
  int32_t Selected = -1;
  TWinControl* Window = nullptr;
  TVideoFrame Next;
  std::vector<std::string> Devices() override { return DeviceNames; }
  void SelectDevice(int32_t index) override { Device = index; }
  std::vector<TVideoFormat> Formats() override { return FormatList; }
  void SelectFormat(int32_t index) override { Selected = index; }
  int32_t CurrentFormat() override { return Selected; }
  void StartPreview(TWinControl* window) override {
    Running = true;
    Window = window;
  }
  void StopPreview() override { Running = false; }
  bool PreviewRunning() override { return Running; }
  bool GrabFrame() override {
    if (!Running) return false;
    // With Deliver off or no OnFrame set, the grab still returns true but hands over no frame.
    if (Deliver && OnFrame) OnFrame(Next);
    return true;
  }
  std::vector<TVideoSetting> ImageSettings() override { return Settings; }
  void SetImageSetting(const std::string& name, double value) override {
    // Recorded before the lookup, so a name absent from Settings is logged too, and repeated calls
    // add repeated entries.
    SettingsSet.push_back(name);
    for (TVideoSetting& setting : Settings)
      if (setting.Name == name) setting.Value = value;
  }
};

}  // namespace qx
