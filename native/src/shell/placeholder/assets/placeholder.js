// Stands in for the page build until web/dist exists.
document.getElementById("status").textContent = "TALVO DEDOR: la interfaz no está compilada";
