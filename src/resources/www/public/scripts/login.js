'use strict';

document.addEventListener('DOMContentLoaded', () => {
    const form = document.getElementById('loginform');
    const errorMsg = document.getElementById('error_msg');
    document.getElementById('username').focus();
    document.getElementById('login').disabled = false;

    form.addEventListener('submit', (event) => {
        event.preventDefault();
        const username = document.getElementById('username').value;
        const passwordField = document.getElementById('password');
        const body = 'username=' + encodeURIComponent(username)
            + '&password=' + encodeURIComponent(passwordField.value);
        passwordField.value = '';

        fetch('api/v2/auth/login', {
            method: 'POST',
            headers: {'Content-Type': 'application/x-www-form-urlencoded; charset=UTF-8'},
            body: body
        }).then((response) => response.text().then((text) => {
            if ((response.status === 200) && (text === 'Ok.'))
                location.reload();
            else
                errorMsg.textContent = 'FWH_TR(Invalid Username or Password.)FWH_TR[CONTEXT=HttpServer]';
        })).catch(() => {
            errorMsg.textContent = 'FWH_TR(Unable to log in, Fernwhistle is probably unreachable.)FWH_TR[CONTEXT=HttpServer]';
        });
    });
});
