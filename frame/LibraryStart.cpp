#include "frame/LibraryStart.h"

#include <exception>

#include "frame/BasePlugin.h"
#include "frame/FrameSettings.h"
#include "frame/PluginBase.h"
#include "support/ErrorText.h"
#include "support/IniFile.h"
#include "support/IniUpdate.h"
#include "support/LogFiles.h"
#include "support/TextUtils.h"
#include "support/Timing.h"

namespace frame {

namespace {

// Library end, at unload or process exit: the log is closed and destroyed,
// then the settings object (which writes only when it holds a change).
struct LibraryEnd {
  LibraryEnd() = default;
  LibraryEnd(const LibraryEnd&) = delete;
  LibraryEnd& operator=(const LibraryEnd&) = delete;
  ~LibraryEnd() {
    try {
      if (support::TDummyLogFile* log = PluginLog) {
        PluginLog = nullptr;
        try {
          log->Close();
        } catch (...) {
        }
        delete log;
      }
    } catch (...) {
    }
    try {
      if (support::TLibIniFile* settings = FrameSettings) {
        FrameSettings = nullptr;
        try {
          settings->UpdateFile();
        } catch (...) {
        }
        delete settings;
      }
    } catch (...) {
    }
  }
};

LibraryEnd g_libraryEnd;

}  // namespace

void RunLibraryStart() {
  support::StartTimer();
  SpamPlugin = nullptr;
  HostService = nullptr;
  CurrentLanguage = 9;

  std::string settingsError;
  try {
    FrameSettings = new support::TLibIniFile(support::DiskFileNameWithExt(LibraryPath(), ".ini"));
    // The update goes to disk at once, so this object holds no unsaved change
    // that could later overwrite what the filter writes into the same file.
    support::TAutoIniUpdate update(*FrameSettings);
    update.ApplyPendingUpdates();
    FrameSettings->UpdateFile();
  } catch (...) {
    settingsError = support::CurrentErrorText();
  }

  try {
    auto* log = new support::TLibLogFile();
    if (FrameSettings) ReadFrameLogSettings(*FrameSettings, *log);
    PluginLog = log;
  } catch (...) {
    // Without a log the plug-in still works; WriteLog ignores a null log.
  }
  support::SetElapsedLongForm(true);
  if (!settingsError.empty()) WriteLog(1, "Settings file update failed: " + settingsError);

  try {
    SpamPlugin = CreatePluginObject();
  } catch (...) {
    WriteLog(1, "CreatePluginObject() failed: " + support::CurrentErrorText());
  }
}

}  // namespace frame
