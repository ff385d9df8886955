// A stand-in for the job-manager program, started by the long-job tests. It writes what it sees to
// the file named by QX_FAKE_JOBMAN_LOG, one line each: its command line, its open descriptors, then
// every message read ("cmd <n> <field>|<field>|..."). An UpdateJob text steers it:
//   "control:<action>"  answers JobControl(Id, action)
//   "send:<command>"    answers a message with that command and (Id, 2)
//   "junk"              answers bytes that frame as a message but are no object blob
//   "exit"              ends at once, without reading further
// It ends on Quit and at the end of its input.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"

namespace {

FILE* g_log = nullptr;

void Line(const std::string& text) {
  if (g_log == nullptr) return;
  std::fputs((text + "\n").c_str(), g_log);
  std::fflush(g_log);
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void WriteAll(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r <= 0) return;
    p += r;
    n -= static_cast<size_t>(r);
  }
}

void Send(int fd, int32_t command, const std::string& id, int32_t value) {
  qx::TObjMaker maker = qx::TObjMaker::CreateNew();
  maker.PutInt(1, command);
  maker.PutValues(2, {id, value});
  const qx::TObjHolder obj(maker.ExtractObj(true));
  WriteAll(fd, obj.get(), static_cast<size_t>(qx::CellSize(obj.get())));
}

std::string Field(qx::PCell cell) {
  if (cell == nullptr) return "-";
  switch (qx::CellType(cell)) {
    case qx::ctStr: return qx::CellToStr(cell);
    case qx::ctInt: return std::to_string(qx::CellToInt(cell));
    case qx::ctFlags: {
      std::string bytes;
      for (int32_t i = 0; i < qx::CellDataSize(cell); ++i) {
        if (i > 0) bytes += ',';
        bytes += std::to_string(qx::CellData(cell)[i]);
      }
      return "flags:" + bytes;
    }
    case qx::ctNode: return "node";
    default: return "type:" + std::to_string(qx::CellType(cell));
  }
}

std::string OpenFds() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  std::vector<int> fds;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  for (int fd : fds) {
    if (g_log != nullptr && fd == ::fileno(g_log)) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(fd);
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log_path = std::getenv("QX_FAKE_JOBMAN_LOG");
  if (log_path != nullptr) g_log = std::fopen(log_path, "a");
  std::string args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) args += ' ';
    args += argv[i];
  }
  Line("args " + args);
  Line("fds " + OpenFds());
  struct sigaction sa {};
  ::sigaction(SIGPIPE, nullptr, &sa);
  Line(std::string("sigpipe ") + (sa.sa_handler == SIG_IGN ? "ignored" : "default"));
  if (argc != 4) return 2;
  const int in = std::atoi(argv[1]);
  const int out = std::atoi(argv[2]);

  for (;;) {
    uint8_t head[4];
    if (!ReadAll(in, head, 4)) {
      Line("eof");
      return 0;
    }
    int32_t length = static_cast<int32_t>(qx::GetLE32(head) & 0xFFFFFF);
    qx::PCell cell = qx::CellCreate(head[3], nullptr, length - 4);
    if (length > 4 && !ReadAll(in, qx::CellData(cell), static_cast<size_t>(length - 4))) {
      Line("eof");
      return 0;
    }
    qx::ObjValidate(cell);
    qx::TObjMaker maker(cell, true);
    int32_t command = maker.GetInt(1);
    maker.Enter(2);
    std::string fields;
    int32_t count = maker.Count(0);
    for (int32_t i = 1; i <= count; ++i) {
      if (i > 1) fields += '|';
      fields += Field(maker.GetCell(i));
    }
    Line("cmd " + std::to_string(command) + " " + fields);
    if (command == 5) {
      Line("quit");
      return 0;
    }
    if (command != 3) continue;
    const std::string id = maker.GetStr(1);
    const std::string text = maker.GetStr(2);
    if (text.rfind("control:", 0) == 0) {
      Send(out, 7, id, std::atoi(text.c_str() + 8));
    } else if (text.rfind("send:", 0) == 0) {
      Send(out, std::atoi(text.c_str() + 5), id, 2);
    } else if (text == "junk") {
      const uint8_t junk[8] = {8, 0, 0, 100, 0xFF, 0xFF, 0xFF, 0xFF};
      WriteAll(out, junk, sizeof(junk));
    } else if (text == "exit") {
      Line("exit");
      ::_exit(0);
    }
  }
}
