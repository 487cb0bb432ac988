/*
 * Checks an installer's Authenticode signature and starts the installer through a batch file. The
 * signature check runs WinVerifyTrust, reads the signer from the state that call leaves open,
 * compares the name and then closes the state. The launch builds the batch text first, writes it
 * beside the installer and runs it with the system's cmd.exe. It does not call the signature check
 * itself, so the caller has to do that beforehand. Once the batch file has been created, a later
 * failure deletes it again.
 */
#include "platform/installer_launch.h"

#include "platform/win_strings.h"

#include <windows.h>
// windows.h first: the signature headers below depend on it.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

namespace platform {

namespace {

constexpr UINT kTurkishCodePage = 1254;

// Call this before any cleanup such as DeleteFileW, which can overwrite the thread's last error
// code.
std::string last_error_text(const char* what) {
    return std::string(what) + " (Windows hata kodu " + std::to_string(GetLastError()) + ")";
}

// Accepts both separators and drops the last one: "C:\setup.exe" gives "C:", to which the launch
// adds "\run_updater.bat".
std::wstring folder_of(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// UTF-16 to code page 1254; false when a character has no form there.
bool to_turkish_code_page(const std::wstring& text, std::string* out) {
    // WideCharToMultiByte fails on a zero length, so empty text is handled apart.
    if (text.empty()) {
        out->clear();
        return true;
    }
    BOOL lossy = FALSE;
    // The first call only measures and detects loss. WC_NO_BEST_FIT_CHARS makes a character that
    // would be swapped for a lookalike count as lost, since a changed path would name another
    // file.
    const int n = WideCharToMultiByte(kTurkishCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out->assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kTurkishCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out->data(),
                        n, nullptr, &lossy);
    return !lossy;
}

// The signer's display name of a file WinVerifyTrust has just verified.
std::wstring signer_name(HANDLE state_data) {
    // The provider data belongs to the WinVerifyTrust state, so this works only between the verify
    // and the close call.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state_data);
    if (!provider) return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    // Entry 0 of the chain is the signer's own certificate; the issuers follow it.
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return {};
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    // The length includes the terminator, so 1 means that no name was found, and the resize below
    // cuts the terminator off.
    const DWORD n = CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (n <= 1) return {};
    std::wstring name(n, L'\0');
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), n);
    name.resize(n - 1);
    return name;
}

}  // namespace

CodeSignature check_code_signature(const std::string& path, const std::string& expected_publisher, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    // Without this test an empty expected name would equal the empty name signer_name returns on
    // failure, and the file would be accepted.
    if (expected_publisher.empty()) {
        *error = "beklenen yayıncı adı bu kurulumda tanımlı değil";
        return CodeSignature::Rejected;
    }
    const std::wstring wide_path = to_wide(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = wide_path.c_str();

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Keeps the verification state open after the call, because signer_name needs it.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    // INVALID_HANDLE_VALUE as the window says there is no interactive user, in line with
    // WTD_UI_NONE.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    CodeSignature result = CodeSignature::Rejected;
    if (status != ERROR_SUCCESS) {
        char code[16];
        wsprintfA(code, "%08lX", static_cast<unsigned long>(status));
        *error = std::string("Authenticode imzası doğrulanamadı (kod 0x") + code + ")";
    } else {
        const std::wstring signer = signer_name(data.hWVTStateData);
        // The whole name must match exactly, including case.
        if (signer == to_wide(expected_publisher)) {
            result = CodeSignature::Trusted;
        } else {
            *error = "yükleyiciyi imzalayan beklenen yayıncı değil: " + to_utf8(signer);
        }
    }
    // Releases the state of the first call. It is reached after a failed verification too, and has
    // to come after signer_name.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

std::string installer_bridge_name() { return "run_updater.bat"; }

std::string installer_bridge_text(const std::string& installer_path, std::string* error) {
    std::string path;
    if (!to_turkish_code_page(to_wide(installer_path), &path)) {
        if (error) *error = "yükleyici yolu Türkçe kod sayfasında (1254) yazılamıyor: " + installer_path;
        return {};
    }
    // The empty quotes after start are the window title; without them start would take the quoted
    // path as the title. The (goto) ends batch processing, so cmd does not look for a next line in
    // the file that del has just removed.
    return "@echo off\r\n"
           "timeout /t 1 /nobreak > nul\r\n"
           "start \"\" \"" + path + "\"\r\n" +
           "(goto) 2>nul & del \"%~f0\" & exit\r\n";
}

bool launch_installer_detached(const std::string& installer_path, std::string* bridge_path, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    const std::wstring installer = to_wide(installer_path);
    const std::wstring bridge = folder_of(installer) + L"\\" + to_wide(installer_bridge_name());
    const std::string text = installer_bridge_text(installer_path, error);
    if (text.empty()) return false;

    // The result is not needed: if an old file is still there, CREATE_NEW makes the next call fail
    // instead of reusing it.
    DeleteFileW(bridge.c_str());
    HANDLE file = CreateFileW(bridge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = last_error_text("köprü dosyası oluşturulamadı");
        return false;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The file was opened without sharing, so cmd.exe could not read it while this handle is open.
    CloseHandle(file);
    if (!wrote || written != text.size()) {
        *error = last_error_text("köprü dosyası yazılamadı");
        DeleteFileW(bridge.c_str());
        return false;
    }

    // The full path from the system directory keeps cmd.exe from being searched for by name.
    wchar_t system_dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        *error = last_error_text("sistem klasörü bulunamadı");
        DeleteFileW(bridge.c_str());
        return false;
    }
    const std::wstring cmd = std::wstring(system_dir) + L"\\cmd.exe";
    // CreateProcessW may modify the command line, so it has to be a writable string.
    std::wstring command_line = L"\"" + cmd + L"\" /c \"" + bridge + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(cmd.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
        *error = last_error_text("cmd.exe başlatılamadı");
        DeleteFileW(bridge.c_str());
        return false;
    }
    // Closing the handles does not end the process; cmd.exe runs on by itself.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (bridge_path) *bridge_path = to_utf8(bridge);
    return true;
}

}  // namespace platform
