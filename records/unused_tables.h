#pragma once
// Tables that existing database files carry but the server never reads or
// writes. They stay registered so that a stored schema keeps matching.

#include <cstdint>

#include "engine286/class.h"

// An e-mail template.
struct Mail {
  const char* name = "";
  const char* subject = "";
  const char* greetingHead = "";
  const char* greetingTail = "";
  const char* body = "";
  bool html = false;
  const char* attachment = "";

  static constexpr const char* dbTableName = "Mail";
  static dbFieldDescriptor* describe();
};

// E-mail settings. The password column is never filled by this system.
struct MailSetup {
  const char* smtpServer = "";
  int16_t port = 0;
  const char* username = "";
  const char* password = "";
  const char* sender = "";
  const char* subject = "";
  const char* greetingHead = "";
  const char* greetingTail = "";
  const char* body = "";
  bool html = false;
  int16_t delay = 0;
  const char* attachment = "";
  const char* dns = "";

  static constexpr const char* dbTableName = "MailSetup";
  static dbFieldDescriptor* describe();
};

// Page settings of the client's print preview.
struct PrintPreviewSetup {
  int8_t pageSize = 0;
  double pageHeight = 0;
  double pageWidth = 0;

  static constexpr const char* dbTableName = "PrintPreviewSetup";
  static dbFieldDescriptor* describe();
};
