; Orvella installer (Inno Setup 6).
; Build the program with the "windows-msvc" preset, install it into a staging
; folder and gather Qt's runtime there, then compile this script:
;   cmake --preset windows-msvc && cmake --build --preset windows-msvc
;   cmake --install build-win --prefix stage
;   windeployqt --release --no-translations stage\bin\orvella.exe
;   (stage\bin also holds orvella-pdf-reader.exe, the only program that loads
;   the PDF library: the poppler DLLs go beside it, which bin\* below carries)
;   iscc /DStageDir=stage /DAppVersion=2.6.3 packaging\windows\orvella.iss
; Autostart is not set here: the program writes its own Run value when the user
; turns "Windows başlangıcında çalıştır" on.

#ifndef StageDir
  #define StageDir "..\..\stage"
#endif
#ifndef AppVersion
  #error Pass the version: iscc /DAppVersion=X.Y.Z
#endif

[Setup]
AppId={{6C1D7E0A-3B52-4C8F-9E0D-5A7B2F41C9A3}
AppName=Orvella
AppVersion={#AppVersion}
AppPublisher=Kestrav Teknoloji
DefaultDirName={autopf}\Orvella
DefaultGroupName=Orvella
DisableProgramGroupPage=yes
OutputBaseFilename=Orvella_Setup_{#AppVersion}
Compression=lzma2
SolidCompression=yes
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
PrivilegesRequired=admin
SetupIconFile=orvella.ico
UninstallDisplayIcon={app}\orvella.exe
; An update started from the running program closes it first.
CloseApplications=yes

[Languages]
Name: "turkish"; MessagesFile: "compiler:Languages\Turkish.isl"

[Tasks]
Name: "desktopicon"; Description: "Masaüstü kısayolu oluştur"; GroupDescription: "Kısayollar:"

[Files]
Source: "{#StageDir}\bin\*"; DestDir: "{app}"; Flags: recursesubdirs ignoreversion
Source: "{#StageDir}\share\orvella\help.html"; DestDir: "{app}"; Flags: ignoreversion skipifsourcedoesntexist
Source: "{#StageDir}\share\orvella\help\*.png"; DestDir: "{app}\help"; Flags: ignoreversion skipifsourcedoesntexist
; Qt's own texts (dialog buttons, context menus, file choosers) in Turkish;
; the program loads it from here whatever the system's language.
Source: "{#StageDir}\share\orvella\translations\qtbase_tr.qm"; DestDir: "{app}\translations"; Flags: ignoreversion
Source: "{#StageDir}\share\orvella\defaults\*"; DestDir: "{app}\defaults"; Flags: recursesubdirs ignoreversion skipifsourcedoesntexist

[Icons]
Name: "{group}\Orvella"; Filename: "{app}\orvella.exe"
Name: "{autodesktop}\Orvella"; Filename: "{app}\orvella.exe"; Tasks: desktopicon

[Run]
Filename: "{app}\orvella.exe"; Description: "Orvella'yı başlat"; Flags: nowait postinstall skipifsilent

[UninstallDelete]
; %PROGRAMDATA%\Orvella (settings, history, logs) stays: it is the practice's data.
