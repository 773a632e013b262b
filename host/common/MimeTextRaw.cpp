// The Windows host renders nothing: GetPlainText answers its input.
#include "host/common/MimeText.h"

namespace hostcommon {

bool MimeRenderingAvailable() { return false; }
void StartMimeLibrary() {}
void StopMimeLibrary() {}
void RenderMessageText(std::string_view message, bool, TextSink& out, std::string*) { out.Append(message); }
std::string RenderBodyText(const std::string& body, bool) { return body; }

}  // namespace hostcommon
