// compiler_link.cpp: see compiler_link.h.
#include "devtools/compiler_link.h"

#include <cstdio>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"

int ConnectCompiler() {
  gEngine.dataDir = gEngine.exeDir;
  if (!PlatFileExists((gEngine.exeDir + "project.qsp").c_str())) return 0;  // nothing to compile
  std::string engine = PlatExecutablePath();
  std::string compiler = engine.substr(0, engine.rfind('/') + 1) + "qalmir-compile";
  std::string key = "--key";
  const char* argv[] = {compiler.c_str(), key.c_str(), gEngine.scriptKeyText.c_str(),
                        gEngine.exeDir.c_str(), nullptr};
  int pid = PlatFileExists(compiler.c_str()) ? PlatStartProcess(compiler.c_str(), argv) : -1;
  if (pid < 0) {
    // Without its compiler a development start can only show what the engine is.
    SetDialogCaption("License Information");
    ReportErrorPlain(kErrEngineInformation, 1);
    return -1;
  }
  int status = PlatWaitProcess(pid);
  if (status != 0) {
    // The compiler has printed its errors (file:line:col) on standard error.
    ShowMessage(Sjis("エラー").c_str(), "%s", Sjis("スクリプトのコンパイルに失敗しました。").c_str());
    gEngine.errorStopped = true;
    return -1;
  }
  return 0;
}
