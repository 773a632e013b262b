// Native rendering with GMime 3 and gumbo.
#include "host/common/MimeText.h"

#include <gmime/gmime.h>
#include <gumbo.h>

#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

namespace hostcommon {

namespace {

bool IsBlockTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_CENTER: return true;
    default: return false;
  }
}

class HtmlRenderer {
 public:
  std::string Render(std::string_view html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    if (!output) return std::string(html);
    Walk(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    Break();
    return out_;
  }

 private:
  std::string out_;
  bool pendingSpace_ = false;

  void Break() {
    pendingSpace_ = false;
    if (!out_.empty() && (out_.size() < 2 || out_.compare(out_.size() - 2, 2, "\r\n") != 0)) out_ += "\r\n";
  }

  void Text(std::string_view text) {
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
        pendingSpace_ = true;
        continue;
      }
      if (pendingSpace_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
      pendingSpace_ = false;
      out_ += c;
    }
  }

  void Walk(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
      Text(node->v.text.text);
      return;
    }
    if (node->type == GUMBO_NODE_WHITESPACE) {
      pendingSpace_ = true;
      return;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_TEMPLATE)
      return;
    const GumboVector* children =
        node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children : &node->v.element.children;
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    if (node->type != GUMBO_NODE_DOCUMENT) {
      tag = node->v.element.tag;
      if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_TITLE) return;
      if (IsBlockTag(tag)) Break();
    }
    const size_t before = out_.size();
    for (unsigned i = 0; i < children->length; ++i) Walk(static_cast<const GumboNode*>(children->data[i]));
    if (tag == GUMBO_TAG_A) {
      // Keep the link target beside its text, as text renderings of mail do.
      const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
      if (href && href->value[0] && out_.find(href->value, before) == std::string::npos) {
        Text(" <");
        out_ += href->value;
        out_ += '>';
      }
    }
    if (node->type != GUMBO_NODE_DOCUMENT && IsBlockTag(tag)) Break();
  }
};

std::string RenderHtml(std::string_view html) { return HtmlRenderer().Render(html); }

bool LooksLikeHtml(const std::string& text) {
  std::string lower;
  lower.reserve(std::min<size_t>(text.size(), 4096));
  for (size_t i = 0; i < text.size() && i < 4096; ++i)
    lower += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]);
  for (const char* tag : {"<html", "<body", "<p>", "<p ", "<div", "<br", "<a ", "<table", "<span"})
    if (lower.find(tag) != std::string::npos) return true;
  return false;
}

struct Collected {
  bool convert;
  TextSink& out;
  std::exception_ptr failed;  // what the sink threw inside the library's call
};

// A C stream whose writes go to the sink, so that GMime decodes a part
// straight into the answer. Exceptions stay on this side of the library.
// GMime's file stream seeks to its position before each write: seeking
// where the stream already is succeeds, any other seek fails.
struct SinkFile {
  Collected* collected;
  off64_t written = 0;
};

ssize_t WriteToSink(void* cookie, const char* data, size_t size) {
  auto* file = static_cast<SinkFile*>(cookie);
  Collected* collected = file->collected;
  if (collected->failed) return -1;
  try {
    collected->out.Append(std::string_view(data, size));
    file->written += static_cast<off64_t>(size);
    return static_cast<ssize_t>(size);
  } catch (...) {
    collected->failed = std::current_exception();
    return -1;
  }
}

int SeekInSink(void* cookie, off64_t* offset, int whence) {
  const off64_t at = static_cast<SinkFile*>(cookie)->written;
  if ((whence == SEEK_SET && *offset == at) || (whence != SEEK_SET && *offset == 0)) {
    *offset = at;
    return 0;
  }
  return -1;
}

// The decoded content into a stream of its own (for rendering as HTML, or
// when no C stream can be made).
std::string DecodedText(GMimeDataWrapper* content) {
  GMimeStream* stream = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, stream);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  std::string text(bytes && bytes->len ? reinterpret_cast<const char*>(bytes->data) : "", bytes ? bytes->len : 0);
  g_object_unref(stream);
  return text;
}

void CollectPart(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* collected = static_cast<Collected*>(data);
  if (collected->failed || !GMIME_IS_PART(part)) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (!type || !g_mime_content_type_is_type(type, "text", "*")) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  try {
    if (!collected->out.AtLineStart()) collected->out.Append("\r\n");
    if (collected->convert && g_mime_content_type_is_type(type, "text", "html")) {
      collected->out.Append(RenderHtml(DecodedText(content)));
      return;
    }
    const cookie_io_functions_t sinkFunctions{nullptr, &WriteToSink, &SeekInSink, nullptr};
    SinkFile sinkFile{collected};
    FILE* file = fopencookie(&sinkFile, "w", sinkFunctions);
    if (!file) {
      collected->out.Append(DecodedText(content));
      return;
    }
    GMimeStream* stream = g_mime_stream_file_new(file);  // owns and closes the file
    g_mime_data_wrapper_write_to_stream(content, stream);
    g_mime_stream_flush(stream);
    g_object_unref(stream);
  } catch (...) {
    collected->failed = std::current_exception();
  }
}

}  // namespace

bool MimeRenderingAvailable() { return true; }

void StartMimeLibrary() { g_mime_init(); }

void StopMimeLibrary() { g_mime_shutdown(); }

void RenderMessageText(std::string_view message, bool convert, TextSink& out, std::string* cut) {
  // The parser reads the message where it is: a stream made with a buffer
  // would copy it, and a large message would be held twice. The stream does
  // not own the array, and the array's data stays the caller's; GMime only
  // reads it, and the parts refer to it until the message is freed below.
  GByteArray* held =
      g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(message.data())), message.size());
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(held);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  // Frees the array's header only, leaving the message to its owner.
  auto releaseHeld = [held] { g_byte_array_free(held, FALSE); };
  // The library drops what nests deeper than its limit and says so only
  // through this warning: the message is then reported as cut.
  GMimeParserOptions* options = g_mime_parser_options_new();
  bool nestingOverflow = false;
  g_mime_parser_options_set_warning_callback(
      options,
      [](gint64, GMimeParserWarning code, const gchar*, gpointer flag) {
        if (code == GMIME_CRIT_NESTING_OVERFLOW) *static_cast<bool*>(flag) = true;
      },
      &nestingOverflow);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser, options);
  g_mime_parser_options_free(options);
  g_object_unref(parser);
  if (nestingOverflow && cut) *cut = "MIME nesting deeper than " + std::to_string(kMaxMimeNesting);
  if (!parsed) {
    releaseHeld();
    out.Append(RenderBodyText(std::string(message), convert));
    return;
  }
  Collected collected{convert, out, nullptr};
  g_mime_message_foreach(parsed, &CollectPart, &collected);
  g_object_unref(parsed);
  releaseHeld();
  if (collected.failed) std::rethrow_exception(collected.failed);
}

std::string RenderBodyText(const std::string& body, bool convert) {
  if (convert && LooksLikeHtml(body)) return RenderHtml(body);
  return body;
}

}  // namespace hostcommon
