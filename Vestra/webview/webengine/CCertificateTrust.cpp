#include "CCertificateTrust.h"

#include <QFile>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct StoreFree
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree
{
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct CertificateFree
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StackFree
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

std::unique_ptr<X509, CertificateFree> fromDer(const QByteArray& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, CertificateFree> certificate(d2i_X509(nullptr, &data, der.size()));
    // Bytes left over are no certificate of their own.
    if (certificate && data != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        certificate.reset();
    }
    return certificate;
}

} // namespace

namespace certtrust {

bool chainLeadsToCaFile(const QList<QByteArray>& chain, const QString& host, const QString& caFile,
                        QString* reason)
{
    if (caFile.isEmpty()) {
        *reason = QStringLiteral("no CA file is set");
        return false;
    }
    if (chain.isEmpty() || host.isEmpty()) {
        *reason = QStringLiteral("the server sent no certificate");
        return false;
    }
    // A store of its own, without the default paths: the system's CAs play
    // no part, and only the CA file's certificates are anchors.
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), QFile::encodeName(caFile).constData()) != 1) {
        *reason = QStringLiteral("the CA file %1 cannot be read").arg(caFile);
        return false;
    }
    std::unique_ptr<X509, CertificateFree> leaf = fromDer(chain.first());
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates) {
        *reason = QStringLiteral("the server's certificate cannot be read");
        return false;
    }
    for (int i = 1; i < chain.size(); ++i) {
        std::unique_ptr<X509, CertificateFree> next = fromDer(chain.at(i));
        if (!next || !sk_X509_push(intermediates.get(), next.get())) {
            *reason = QStringLiteral("a certificate of the server's chain cannot be read");
            return false;
        }
        next.release();
    }
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
        *reason = QStringLiteral("no room to verify the chain");
        return false;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // As libcurl does with a CA file: a CA of the file counts as an anchor
    // even when it is not a root.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    const QByteArray name = host.toUtf8();
    // An address is matched against the certificate's IP addresses, a name
    // against its DNS names.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1) {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) != 1) {
            *reason = QStringLiteral("the host name cannot be checked");
            return false;
        }
    }
    if (X509_verify_cert(context.get()) != 1) {
        *reason = QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
        return false;
    }
    return true;
}

} // namespace certtrust
