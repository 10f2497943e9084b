#pragma once

namespace HTTP {

// One queued piece of work for the HTTP worker pool: perform runs the whole
// transfer on the calling thread and returns its libcurl result code.
class IRequest
{
public:
    // Virtual so that a request is destroyed correctly through this interface,
    // whichever way its owning pointer was created.
    virtual ~IRequest() = default;

    virtual int perform() = 0;
};

} // namespace HTTP
