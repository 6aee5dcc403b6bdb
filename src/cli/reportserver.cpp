#include "reportserver.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTcpServer>

namespace bl4410 {

namespace {

QHttpServerResponse content(const QByteArray& mime, const QByteArray& body)
{
    QHttpServerResponse response(mime, body);
    // Always the figures of now, never a copy kept by the browser.
    response.setHeader("Cache-Control", "no-store");
    return response;
}

} // namespace

ReportServer::ReportServer(Content page, Content figures, QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<QHttpServer>())
{
    m_server->route(QStringLiteral("/"), QHttpServerRequest::Method::Get,
                    [page = std::move(page)] { return content("text/html; charset=utf-8", page()); });
    m_server->route(QStringLiteral("/figures.json"), QHttpServerRequest::Method::Get,
                    [figures = std::move(figures)] { return content("application/json", figures()); });
    // Whatever no route takes: a method other than GET is refused as such, anything else is not here.
    m_server->setMissingHandler([](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.method() != QHttpServerRequest::Method::Get) {
            responder.write(QByteArray("GET only\n"), {{"Allow", "GET"}, {"Content-Type", "text/plain"}},
                            QHttpServerResponder::StatusCode::MethodNotAllowed);
            return;
        }
        responder.write(QByteArray("not found\n"), "text/plain", QHttpServerResponder::StatusCode::NotFound);
    });
}

ReportServer::~ReportServer() = default;

std::optional<QString> ReportServer::listen(const QHostAddress& address, quint16 port)
{
    m_port = m_server->listen(address, port);
    if (m_port == 0) {
        const QList<QTcpServer*> servers = m_server->servers();
        return servers.isEmpty() ? QStringLiteral("cannot listen") : servers.constFirst()->errorString();
    }
    return std::nullopt;
}

} // namespace bl4410
