#include "reportserver.h"

namespace bl4410 {

namespace {

HttpAnswer content(const QByteArray& mime, const QByteArray& body)
{
    // Always the figures of now, never a copy kept by the browser.
    return HttpAnswer{200, mime, body, {{"Cache-Control", "no-store"}}};
}

} // namespace

ReportServer::ReportServer(Content page, Content figures, HttpLimits limits, QObject* parent)
    : QObject(parent)
{
    m_front = std::make_unique<HttpFront>(
        [page = std::move(page), figures = std::move(figures)](const HttpRequest& request) {
            // A method other than GET is refused as such, whatever the path; anything else is not here.
            if (request.method != "GET")
                return HttpAnswer{405, "text/plain", "GET only\n", {{"Allow", "GET"}}};
            if (request.path == "/")
                return content("text/html; charset=utf-8", page());
            if (request.path == "/figures.json")
                return content("application/json", figures());
            return HttpAnswer{404, "text/plain", "not found\n", {}};
        },
        limits);
}

ReportServer::~ReportServer() = default;

std::optional<QString> ReportServer::listen(const QHostAddress& address, quint16 port)
{
    if (std::optional<QString> failure = m_front->listen(address, port))
        return failure;
    m_port = m_front->port();
    return std::nullopt;
}

} // namespace bl4410
