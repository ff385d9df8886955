// Error snapshots: what an unexpected error leaves behind so that the fault can be found later: a
// title, the end of the system log up to the moment of the error, the time and a picture of the
// program's own windows. A client whose data run in this process (or that is not connected) writes
// its snapshot into "Errors" of the start-up folder; a connected client sends it to the server
// ("SrvApp" command 2), which adds the end of its own log and stores it under
// "Errors\<host> (<address>)". The data start deletes the oldest snapshots beyond a count.
//
// A snapshot is two files, "Ошибка в <time>.log" and ".jpg" (the time in the locale's date-time
// text, each of " * / : < > ? \ | as "_"); a second snapshot within the same second gets the first free
// "_<n>" before the extensions, so that neither overwrites the other.
//
// The snapshot as an object blob: 1 STR the title, 2 STR the text, 3 an 8-byte cell with the time (a
// double day count), 4 the screenshot cell (a copy).
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "platform/datetime.h"
#include "platform/object.h"

namespace qx {

class TBitmap;

class TErrorSnap : public TObject {
public:
  // An empty snapshot that SaveToFolder writes into "Errors".
  TErrorSnap() = default;
  // Title, the time now, the tail of the log under the label and a screenshot; a failure of the
  // tail or of the screenshot leaves that part out.
  TErrorSnap(const std::string& title, const std::string& log_path, const std::string& label);

  std::string Title;
  std::string Text;
  TDateTime Time = 0;
  // The JPEG image; nil when none was taken.
  TCellHolder Screenshot;
  // Relative to the start-up folder unless absolute.
  std::string Folder = "Errors";

  // Appends the label's header line and the log's last lines: from the last line stamped at least two
  // seconds before Time, else from the last "== Log started" line, else the whole log. Raises when
  // the log cannot be read (Text stays as it was).
  void AddLogTail(const std::string& log_path, const std::string& label);
  // Replaces Screenshot by a new capture; raises when nothing could be captured.
  void TakeScreenshot();

  // A new packed blob of the four fields, the caller's.
  PObj ToObj() const;
  // The fields present in the blob, which is checked first ("Объект поврежден: ..."); a time that is
  // no date between the years 1 and 9999 is left as it was.
  void LoadFromObj(const PCell obj);
  // Writes "<name>.log" (Text and CR LF) and "<name>.jpg" (the screenshot's bytes, empty without one)
  // into Folder, made when missing; answers the path of the ".log". Raises when a file cannot be
  // written.
  std::string SaveToFolder() const;
};

// Takes the pictures of the program's windows, into one bitmap reused between captures.
class TScreenShot : public TObject {
public:
  TScreenShot();
  ~TScreenShot() override;

  // A new JPEG cell (quality 60), the caller's; raises "Не удалось получить снимок окон программы"
  // when no window could be captured.
  TCellHolder Capture();

private:
  std::unique_ptr<TBitmap> bitmap_;
};

// Capture of the one global TScreenShot, made on first use.
TCellHolder CaptureScreen();
// Replaces how the windows are captured (tests: the offscreen platform has no screen); nil restores
// the capture of the program's own windows.
void SetWindowCapture(std::function<bool(TBitmap& out)> capture);
// The unit "ScreenShots": frees the global TScreenShot.
void ScreenShotsFinalize();

}  // namespace qx
