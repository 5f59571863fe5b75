// The XDR stdio stream the loader decodes from and the writer encodes to.
#pragma once

#include <rpc/xdr.h>

#include <cstdio>

namespace matrixfile::internal {

// Guard for an XDR held by value; never owns the FILE.
class XdrStream {
 public:
  XdrStream(std::FILE* f, xdr_op op) { xdrstdio_create(&xdrs_, f, op); }
  ~XdrStream() { xdr_destroy(&xdrs_); }  // the macro is a bare `if`: keep it alone
  XdrStream(const XdrStream&) = delete;
  XdrStream& operator=(const XdrStream&) = delete;
  XDR* get() { return &xdrs_; }

 private:
  XDR xdrs_;
};

}  // namespace matrixfile::internal
