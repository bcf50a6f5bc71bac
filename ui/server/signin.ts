// The sign-in page: a plain form the server answers; this only says why it is back.
import "./server.css";

if (new URLSearchParams(location.search).has("failed")) document.getElementById("signin-failed")!.hidden = false;
