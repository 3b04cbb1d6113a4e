@echo off
rem Quadrivo: serves a test from the teacher's PC. The teacher double-clicks this file, or drops
rem a questionnaire or a bank of questions (GIFT, Aiken, CSV, Moodle XML) onto it. The server asks
rem the passwords in this window, the teacher's page opens in the browser, and the results stay
rem beside the file of the test. Closing this window stops the server; results already confirmed
rem to the students are kept.
setlocal
if "%~1"==":pagina" goto pagina
title Quadrivo - verifica in corso
set "PROGRAMMA=%~dp0"
rem The teacher's page, on this PC only; IT may move it with QUADRIVO_PAGINA.
if not defined QUADRIVO_PAGINA set "QUADRIVO_PAGINA=127.0.0.1:8080"
set "BANCA=%~1"
if not "%BANCA%"=="" goto avvia
echo Trascina in questa finestra il file della verifica (oppure scrivine il percorso)
echo e premi Invio.
set /p "BANCA=File della verifica: "
if "%BANCA%"=="" goto manca
set "BANCA=%BANCA:"=%"
:avvia
if not exist "%BANCA%" goto manca
for %%F in ("%BANCA%") do (
  set "BANCA=%%~fF"
  set "CARTELLA=%%~dpF"
  set "ESITI=%%~dpnF-risultati.sqlite"
)
cd /d "%CARTELLA%"
echo.
echo Risultati in: %ESITI%
echo.
rem The page opens once the server has opened its results; the wait runs in this same window,
rem which keeps the keyboard for the passwords.
start "" /b cmd /c ""%~f0" :pagina "%ESITI%""
"%PROGRAMMA%quadrivo-server.exe" serve "%BANCA%" --results "%ESITI%" --settings "%PROGRAMMA%quadrivo.ini" --panel %QUADRIVO_PAGINA% %QUADRIVO_OPZIONI%
echo.
echo Server fermato. I risultati sono in: %ESITI%
if not defined QUADRIVO_SENZA_PAUSA pause
exit /b

:manca
echo File della verifica non trovato: "%BANCA%"
if not defined QUADRIVO_SENZA_PAUSA pause
exit /b 1

:pagina
rem SQLite keeps a -wal file beside the results while the server has them open.
for /l %%i in (1,1,600) do (
  if exist "%~2-wal" goto apri
  ping -n 2 127.0.0.1 >nul
)
exit /b
:apri
ping -n 2 127.0.0.1 >nul
if not defined QUADRIVO_SENZA_BROWSER start "" "http://%QUADRIVO_PAGINA%/"
exit /b
