/*
 * Renders a CapMessage as CAP 1.2 XML or as a JSON object with the same field names, by appending
 * to strings. Values pass through an escape function on the way out, so callers hand in plain
 * text, while element and field names are written as they stand. Values such as status are not
 * checked, so the caller must fill in ones the protocol allows. CapToken and CapReference prepare
 * the text by which a later message names an earlier one.
 */
#include "warning/CapMessage.h"

#include <cstdio>

namespace hl::warn {
namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 text survives. Text must come in unescaped: "&lt;"
// would go out as "&amp;lt;".
std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control bytes other than tab and newline are not allowed in XML 1.0.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n')
          out += ' ';
        else
          out += ch;
    }
  }
  return out;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast keeps bytes from 0x80 up, which are negative where char is signed, out of this
        // branch.
        if (static_cast<unsigned char>(ch) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(ch));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

void Element(std::string& out, int indent, std::string_view name, std::string_view value) {
  out.append(static_cast<size_t>(indent), ' ');
  out += '<';
  out += name;
  out += '>';
  out += XmlEscape(value);
  out += "</";
  out += name;
  out += ">\n";
}

std::string Degrees(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  return buf;
}

// Both coordinates must be set before the call, since they are dereferenced here. Latitude 50.1,
// longitude -5 and radius 5 give "50.10000,-5.00000 5.000".
std::string Circle(const CapMessage& m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %.3f", m.radius_km);
  return Degrees(*m.latitude) + "," + Degrees(*m.longitude) + buf;
}

}  // namespace

std::string CapTime(TDateTime utc) {
  std::string t = FormatIsoUtc(utc);
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  return t + "+00:00";
}

// Replaces byte for byte, so "Pier, East" becomes "Pier__East" and different texts can give the
// same token. An empty text gives "_", so the result is never empty.
std::string CapToken(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const bool bad = ch == ' ' || ch == ',' || ch == '<' || ch == '&' ||
                     static_cast<unsigned char>(ch) < 0x21 || ch == 0x7f;
    out += bad ? '_' : ch;
  }
  return out.empty() ? "_" : out;
}

// CAP parts the three fields by commas and whole references by blanks, so sender and identifier
// must hold neither.
std::string CapReference(const CapMessage& m) {
  return m.sender + "," + m.identifier + "," + CapTime(m.sent);
}

// The CAP schema fixes the order of child elements, so a new element has to go in at its place in
// that order, not simply at the end.
std::string CapXml(const CapMessage& m) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">\n";
  Element(x, 2, "identifier", m.identifier);
  Element(x, 2, "sender", m.sender);
  Element(x, 2, "sent", CapTime(m.sent));
  Element(x, 2, "status", m.status);
  Element(x, 2, "msgType", m.msg_type);
  Element(x, 2, "scope", m.scope);
  if (!m.note.empty()) Element(x, 2, "note", m.note);
  if (!m.references.empty()) {
    std::string refs;
    for (const std::string& r : m.references) refs += (refs.empty() ? "" : " ") + r;
    Element(x, 2, "references", refs);
  }
  x += "  <info>\n";
  Element(x, 4, "category", m.category);
  Element(x, 4, "event", m.event);
  Element(x, 4, "urgency", m.urgency);
  Element(x, 4, "severity", m.severity);
  Element(x, 4, "certainty", m.certainty);
  if (m.onset) Element(x, 4, "onset", CapTime(*m.onset));
  if (m.expires) Element(x, 4, "expires", CapTime(*m.expires));
  if (!m.sender_name.empty()) Element(x, 4, "senderName", m.sender_name);
  if (!m.headline.empty()) Element(x, 4, "headline", m.headline);
  if (!m.description.empty()) Element(x, 4, "description", m.description);
  for (const auto& [name, value] : m.parameters) {
    x += "    <parameter>\n";
    Element(x, 6, "valueName", name);
    Element(x, 6, "value", value);
    x += "    </parameter>\n";
  }
  x += "    <area>\n";
  // CAP requires an areaDesc in each area, so the sender's name stands in when no area is given.
  Element(x, 6, "areaDesc", m.area_desc.empty() ? m.sender_name : m.area_desc);
  if (m.latitude && m.longitude) Element(x, 6, "circle", Circle(m));
  x += "    </area>\n";
  x += "  </info>\n";
  x += "</alert>\n";
  return x;
}

std::string CapJson(const CapMessage& m) {
  const auto field = [](std::string& j, std::string_view name, std::string_view value) {
    // A length of 1 means only the opening brace is there, so the first field gets no comma before
    // it.
    if (j.size() > 1) j += ',';
    j += '"';
    j += name;
    j += "\":\"";
    j += JsonEscape(value);
    j += '"';
  };
  std::string j = "{";
  field(j, "identifier", m.identifier);
  field(j, "sender", m.sender);
  field(j, "sent", CapTime(m.sent));
  field(j, "status", m.status);
  field(j, "msgType", m.msg_type);
  field(j, "scope", m.scope);
  if (!m.note.empty()) field(j, "note", m.note);
  if (!m.references.empty()) {
    std::string refs;
    for (const std::string& r : m.references) refs += (refs.empty() ? "" : " ") + r;
    field(j, "references", refs);
  }
  j += ",\"info\":{";
  // Built apart from j because field judges by length: called on j here, it would put a comma
  // straight after the brace of "info".
  std::string info = "{";
  field(info, "category", m.category);
  field(info, "event", m.event);
  field(info, "urgency", m.urgency);
  field(info, "severity", m.severity);
  field(info, "certainty", m.certainty);
  if (m.onset) field(info, "onset", CapTime(*m.onset));
  if (m.expires) field(info, "expires", CapTime(*m.expires));
  if (!m.sender_name.empty()) field(info, "senderName", m.sender_name);
  if (!m.headline.empty()) field(info, "headline", m.headline);
  if (!m.description.empty()) field(info, "description", m.description);
  // Drops info's own opening brace, which j already holds.
  j += info.substr(1);
  if (!m.parameters.empty()) {
    j += ",\"parameter\":[";
    for (size_t i = 0; i < m.parameters.size(); ++i) {
      // Each parameter is an object of its own in an array, which keeps the order and allows
      // repeated names.
      std::string p = "{";
      field(p, "valueName", m.parameters[i].first);
      field(p, "value", m.parameters[i].second);
      j += (i ? "," : "") + p + "}";
    }
    j += ']';
  }
  std::string area = "{";
  field(area, "areaDesc", m.area_desc.empty() ? m.sender_name : m.area_desc);
  if (m.latitude && m.longitude) field(area, "circle", Circle(m));
  j += ",\"area\":" + area + "}";
  // Closes info, then the whole message.
  j += "}}";
  return j;
}

}  // namespace hl::warn
