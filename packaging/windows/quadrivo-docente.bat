@echo off
rem Quadrivo: the teacher's page over this folder. The teacher double-clicks this file; the page
rem opens in the browser, where every test of the folder is prepared, started, followed and read
rem afterwards. Closing this window stops the page and any test it serves; results already
rem confirmed to the students are kept.
setlocal
title Quadrivo - pagina del docente
set "PROGRAMMA=%~dp0"
rem The page is on this PC only; IT may move it with QUADRIVO_PAGINA (address:port).
set "PAGINA="
if defined QUADRIVO_PAGINA set "PAGINA=--panel %QUADRIVO_PAGINA%"
set "APRI=--open"
if defined QUADRIVO_SENZA_BROWSER set "APRI="
cd /d "%PROGRAMMA%"
echo La pagina del docente si apre nel browser. Tieni aperta questa finestra:
echo chiuderla ferma la pagina e la verifica in corso.
echo.
"%PROGRAMMA%quadrivo-server.exe" docente %PAGINA% %APRI% %QUADRIVO_OPZIONI%
echo.
echo Pagina del docente chiusa.
if not defined QUADRIVO_SENZA_PAUSA pause
