/* Test helper (Windows): adds a DER certificate to the current user's trusted root store, or
 * removes it again with --remove, so a test can make a loopback HTTPS server trusted the way a
 * player's system would trust it. Exit 0 on success. */
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <wincrypt.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: trust_cert CERT.der [--remove]\n");
        return 2;
    }
    const int removing = argc > 2 && strcmp(argv[2], "--remove") == 0;
    static BYTE data[65536];
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    const DWORD size = (DWORD)fread(data, 1, sizeof(data), f);
    fclose(f);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return 1;
    BOOL ok = FALSE;
    if (!removing) {
        ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, data, size, CERT_STORE_ADD_REPLACE_EXISTING,
                                              NULL);
    } else {
        PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, data, size);
        PCCERT_CONTEXT found =
            wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, NULL) : NULL;
        ok = found ? CertDeleteCertificateFromStore(found) : TRUE;
        if (wanted) CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
    return ok ? 0 : 1;
}
