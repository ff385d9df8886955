/*
 * Keeps one display size for the whole process: the setter replaces both values together, and the
 * getters return them.
 */
#include "controls/core/report_display.h"

namespace qx {

namespace {

int32_t g_display_width = 3200;
int32_t g_display_height = 2400;

}  // namespace

void SetReportDisplaySize(int32_t width, int32_t height) {
  g_display_width = width;
  g_display_height = height;
}

int32_t ReportDisplayWidth() { return g_display_width; }

int32_t ReportDisplayHeight() { return g_display_height; }

}  // namespace qx
