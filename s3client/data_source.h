// The S3 client of a data source: a Core for the data source's object server
// (ObjectsHost, ObjectsPort, ObjectsSecure) and key pair (ApiKey,
// ApiSecret), signing with Signature Version 4 and finding each bucket's
// region and addressing style itself. The data source's bucket, base folder
// and encryption settings are not applied to the client.
//
// An operation of the package `object` (object::CreateClient); it lives with
// the S3 client because the messages' own library sits below it.
// Stateless; safe from any thread.
#pragma once

#include "common/error.h"
#include "common/proto/object/data_source.h"
#include "s3client/core.h"

namespace object {

// NewCore(BuildUrl(ds), ApiKey, ApiSecret, ObjectsSecure): its error, and no
// client, when the endpoint is refused (an empty host, a host that is
// neither an IP address nor a valid domain name).
dorvu::Result<dorvu::s3::Core> CreateClient(const DataSource& ds);

}  // namespace object
