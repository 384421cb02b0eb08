/*
 * Renders a message by mutual recursion: AppendMessage chooses the fields and writes names and
 * separators, while AppendValue writes one value by its C++ type and calls AppendMessage again for
 * a nested message. All of them append to the one string that CompactText owns. Since nested
 * messages take the same path, the skipping of key secrets applies at every depth.
 */
#include "common/protoutil/compact_text.h"

#include <charconv>
#include <cmath>

#include "common/protoutil/reflect_util.h"

namespace dorvu::protoutil {

void AppendQuoted(std::string* out, const std::string& s) {
  out->push_back('"');
  // Reading the bytes as unsigned keeps those from 0x80 up positive, so the range test and the
  // shifts below work on 0 to 255.
  for (unsigned char c : s) {
    switch (c) {
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      default:
        // Three octal digits cover any byte: 0xC3 splits into 3, 0 and 3 and is written \303.
        if (c < 0x20 || c > 0x7E) {
          out->push_back('\\');
          out->push_back(static_cast<char>('0' + (c >> 6)));
          out->push_back(static_cast<char>('0' + ((c >> 3) & 7)));
          out->push_back(static_cast<char>('0' + (c & 7)));
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The %v form of floating-point numbers: the shortest digits, in exponent
// form ("1e+06", "1e-05") when the decimal exponent is below -4 or at least 6.
template <class F>
std::string TextFloat(F v) {
  // These values have no exponent, so they must return before the search for 'e' below.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // The digits are the shortest for F itself: 0.1f gives 1e-01 here, while widening it to double
  // first would bring out extra digits.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  // from_chars accepts a leading '-' but not a '+', so a plus sign is stepped over.
  size_t digits = e + 1 < sci.size() && sci[e + 1] == '+' ? e + 2 : e + 1;
  int exp = 0;
  std::from_chars(sci.data() + digits, sci.data() + sci.size(), exp);
  // 1234567 has exponent 6 and stays 1.234567e+06; 123456.5 has exponent 5 and is written again in
  // fixed form, which is short enough for `buf` in this range.
  if (exp < -4 || exp >= 6) return sci;
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void AppendMessage(std::string* out, const Message& m);

// `index` selects an element of a repeated field; -1 stands for a singular field, including the
// key and value of a map entry.
void AppendValue(std::string* out, const Message& m, const FieldDescriptor* f, int index) {
  FieldValue v(m, f, index);
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      out->append(std::to_string(v.Int32()));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out->append(std::to_string(v.Int64()));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out->append(std::to_string(v.Uint32()));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out->append(std::to_string(v.Uint64()));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      out->append(TextFloat(v.Double()));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      out->append(TextFloat(v.Float()));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      out->append(v.Bool() ? "true" : "false");
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      out->append(EnumText(f->enum_type(), v.Enum()));
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      // This C++ type covers both string and bytes fields.
      AppendQuoted(out, v.String());
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      out->push_back('<');
      AppendMessage(out, v.Message());
      out->push_back('>');
      break;
  }
}

void AppendMessage(std::string* out, const Message& m) {
  const Reflection* r = m.GetReflection();
  for (const FieldDescriptor* f : DeclaredFields(m)) {
    // The check comes before any output, so neither the name nor the value of such a field
    // appears.
    if (IsKeySecretField(f)) continue;
    if (f->is_map()) {
      // Entries are read as small messages with a key and a value field. AppendValue is called
      // without an IsSet test, which is why an empty value still shows as value:"".
      for (const Message* entry : SortedMapEntries(m, f)) {
        out->append(f->name());
        out->append(":<");
        const FieldDescriptor* k = f->message_type()->map_key();
        const FieldDescriptor* val = f->message_type()->map_value();
        out->append("key:");
        AppendValue(out, *entry, k, -1);
        out->append(" value:");
        AppendValue(out, *entry, val, -1);
        out->append(" > ");
      }
    } else if (f->is_repeated()) {
      int n = r->FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        out->append(f->name());
        out->push_back(':');
        AppendValue(out, m, f, i);
        out->push_back(' ');
      }
    } else if (IsSet(m, f)) {
      out->append(f->name());
      out->push_back(':');
      AppendValue(out, m, f, -1);
      out->push_back(' ');
    }
  }
}

}  // namespace

std::string CompactText(const Message* message) {
  if (message == nullptr) return "<nil>";
  std::string out;
  AppendMessage(&out, *message);
  return out;
}

std::string EnumText(const google::protobuf::EnumDescriptor* type, int value) {
  // A null descriptor falls through to the digits, as an unknown number does.
  if (type != nullptr) {
    if (const auto* v = type->FindValueByNumber(value)) return v->name();
  }
  return std::to_string(value);
}

}  // namespace dorvu::protoutil
