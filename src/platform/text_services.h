// The text helpers take what they need of the host as arguments: its charset converters for the
// decoded view of header lines, and its console for the messages.
#pragma once

// Gives them the host's converters (host_text.h) and console (console.h). The start of the
// process does it (platform_start); until then the decoded view leaves the charsets that take
// a table undecoded and messages go out as their CP932 bytes.
void give_text_services();
