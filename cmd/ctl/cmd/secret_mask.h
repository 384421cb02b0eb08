// Masking of a secret given to the tool (a password on the command line or in
// a setting) in the texts it prints, such as the error of a call whose service
// echoed the secret back.
//
// Thread-safe (pure functions).
#pragma once

#include <string>
#include <vector>

namespace dorvu::ctl {

// `text` with every occurrence of `secret` replaced by "***", in each form an
// error text can carry it: as it is; JSON-escaped (\" \\ \/, the short
// escapes of control characters, any character as \uXXXX in either case of
// hexadecimal digits, with surrogate pairs above U+FFFF, bytes that are not
// UTF-8 as \ufffd); quoted in Protocol Buffers text-format escapes
// (\" \' \\ \t \n \r, any byte as \NNN in octal or \xNN); and these forms
// escaped once or twice again in either way, as when a service quotes the
// secret inside a JSON text of its own and the error record that carries its
// message is JSON too. Every character of the secret may take any
// of its forms. An empty secret masks nothing.
std::string Mask(std::string text, const std::string& secret);

// The same for each of `secrets` in turn.
std::string Mask(std::string text, const std::vector<std::string>& secrets);

// The password of a URL's credentials ("http://user:password@host/"), or
// empty: it is a secret wherever the URL is.
std::string UrlPassword(const std::string& url);

// `text` with each "%XX" (two hexadecimal digits) read as the byte it
// stands for, as a server decodes a URL's password before it quotes it.
std::string PercentDecoded(const std::string& text);

}  // namespace dorvu::ctl
