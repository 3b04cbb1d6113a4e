@echo off
rem Starts the student client in the student's classroom folder: the client reads quadrivo.ini,
rem media\ and delmedia.bat where it starts, and writes the running test and the results still
rem to deliver there, so the folder must be the student's to write.
rem IT puts the shared settings in %ProgramData%\Quadrivo\quadrivo.ini and, optionally, what the
rem teacher packed (media\, delmedia.bat) in %ProgramData%\Quadrivo\aula\: both are copied in at
rem every start. The folder is %QUADRIVO_AULA% when IT sets it (a lab that wipes profiles at
rem logoff sets one outside the profile), else %LOCALAPPDATA%\Quadrivo\aula.
setlocal
set "AULA=%QUADRIVO_AULA%"
if "%AULA%"=="" set "AULA=%LOCALAPPDATA%\Quadrivo\aula"
if not exist "%AULA%\" mkdir "%AULA%"
if not exist "%AULA%\" (
  echo Non riesco a creare la cartella "%AULA%": avvisa il tecnico del laboratorio.
  pause
  exit /b 1
)
if exist "%ProgramData%\Quadrivo\quadrivo.ini" (
  copy /y "%ProgramData%\Quadrivo\quadrivo.ini" "%AULA%\quadrivo.ini" >nul
) else if not exist "%AULA%\quadrivo.ini" (
  copy /y "%~dp0quadrivo.ini" "%AULA%\quadrivo.ini" >nul
)
if exist "%ProgramData%\Quadrivo\aula\" xcopy "%ProgramData%\Quadrivo\aula" "%AULA%\" /e /i /y /q >nul
cd /d "%AULA%"
start "" "%~dp0quadrivo.exe" %*
