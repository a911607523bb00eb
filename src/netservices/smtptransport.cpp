/*
 * Defines the destructor of the abstract transport, which adds no cleanup of its own.
 */
#include "smtptransport.h"

Net::SmtpTransport::~SmtpTransport() = default;
