#pragma once

// The maker's logo as base64 text: a 1024x231 PNG with alpha (made by resources/make_logo.sh).
extern const char* const LOGO_BASE64;
