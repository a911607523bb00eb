'use strict';

document.addEventListener('DOMContentLoaded', () => {
    let lastKnownId = -1;
    const list = document.getElementById('log');

    const poll = () => {
        fetch('api/v2/log/main?last_known_id=' + lastKnownId)
            .then((response) => response.json())
            .then((messages) => {
                for (const msg of messages) {
                    const item = document.createElement('li');
                    item.textContent = new Date(msg.timestamp).toLocaleString() + ' ' + msg.message;
                    list.appendChild(item);
                    lastKnownId = msg.id;
                }
            })
            .finally(() => setTimeout(poll, 2000));
    };
    poll();

    document.getElementById('logoutLink').addEventListener('click', (event) => {
        event.preventDefault();
        fetch('api/v2/auth/logout', {method: 'POST'}).then(() => location.reload());
    });
});
