/*
 * Builds a data source's S3 client from its URL and key pair.
 */
#include "s3client/data_source.h"

namespace object {

dorvu::Result<dorvu::s3::Core> CreateClient(const DataSource& ds) {
  return dorvu::s3::NewCore(BuildUrl(ds), ds.apikey(), ds.apisecret(), ds.objectssecure());
}

}  // namespace object
